// One entry into native module code (registration, a call, a destructor): the temporary copies the
// module interface lends the module meanwhile are freed when the entry ends. Scopes nest; a thread
// keeps at most 64 such copies at a time.
#pragma once

#include <cstddef>

namespace Zenthic3D
{
class CModuleCallScope
{
public:
    static constexpr size_t MAX_BLOCKS = 64;

    CModuleCallScope();
    ~CModuleCallScope();
    CModuleCallScope(const CModuleCallScope&) = delete;
    CModuleCallScope& operator=(const CModuleCallScope&) = delete;

    // A copy of the text that lives until the innermost scope ends; null when 64 copies are alive.
    static const char* CopyText(const char* text);
    static size_t GetBlockCount();

private:
    size_t m_FirstBlock;
};
} // namespace Zenthic3D
