// The integer constants every script environment receives: some defined by native code, the rest
// read from the running game's enumeration header. Entries are kept in the order they were added
// and a later entry with the same name wins when they are applied.
#pragma once

#include <Engine/CModuleLink.h>
#include <Engine/Stream.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenthic3D
{
struct IntDefine
{
    std::string m_Name;
    bool m_bUnsigned;
    uint32_t m_Value;

    int32_t GetSigned() const { return static_cast<int32_t>(m_Value); }
    uint32_t GetUnsigned() const { return m_Value; }
    // The value a script sees: all 32 bits set reads 4294967295 when unsigned, -1 when signed.
    int64_t GetValue() const { return m_bUnsigned ? int64_t{m_Value} : int64_t{GetSigned()}; }
};

class CDefineHandlers
{
public:
    void Define(const char* name, int32_t value);
    void Define(const char* name, uint32_t value);

    // Appends one signed entry per enumerator of the header in `stream`. On malformed text logs
    // "<name>(<line>): <message>" once and returns false; enumerators before the error stay defined.
    bool Process(Stream* stream, const char* name);

    const std::vector<IntDefine>& GetDefines() const { return m_Defines; }
    void Clear() { m_Defines.clear(); }

    CModuleLink m_ModuleLink;

private:
    std::vector<IntDefine> m_Defines;
};
} // namespace Zenthic3D
