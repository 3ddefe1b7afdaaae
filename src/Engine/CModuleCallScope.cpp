#include <Engine/CModuleCallScope.h>

#include <cstdlib>
#include <cstring>

namespace Zenthic3D
{
namespace
{
// Copies made outside any scope (a module calling from code of its own) stay until the next
// outermost scope ends.
struct tTemporaryBlocks
{
    void* m_rgBlocks[CModuleCallScope::MAX_BLOCKS];
    size_t m_Count = 0;

    ~tTemporaryBlocks() { FreeFrom(0); }
    void FreeFrom(size_t first)
    {
        while (m_Count > first)
            free(m_rgBlocks[--m_Count]);
    }
};

thread_local tTemporaryBlocks t_Blocks;
thread_local size_t t_Depth = 0;
} // namespace

CModuleCallScope::CModuleCallScope() : m_FirstBlock(t_Depth++ == 0 ? 0 : t_Blocks.m_Count) {}

CModuleCallScope::~CModuleCallScope()
{
    --t_Depth;
    t_Blocks.FreeFrom(m_FirstBlock);
}

const char* CModuleCallScope::CopyText(const char* text)
{
    if (t_Blocks.m_Count == MAX_BLOCKS)
        return nullptr;
    size_t length = strlen(text);
    auto* copy = static_cast<char*>(malloc(length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, length + 1);
    t_Blocks.m_rgBlocks[t_Blocks.m_Count++] = copy;
    return copy;
}

size_t CModuleCallScope::GetBlockCount()
{
    return t_Blocks.m_Count;
}
} // namespace Zenthic3D
