#include <Engine/CChunkTypes.h>

#include <Engine/CDataChunk.h>
#include <Engine/CElementChunk.h>
#include <Engine/CHistoryChunk.h>
#include <Engine/CImageDataChunk.h>
#include <Engine/CTextureChunk.h>

namespace Zenthic3D
{
CChunkTypes CChunkTypes::m_Global = CChunkTypes::WithEngineTypes();

CChunkTypes CChunkTypes::WithEngineTypes()
{
    CChunkTypes types;
    types.Register(CHUNK_DATA, []() -> CChunk* { return new CDataChunk(); });
    types.Register(CHUNK_IMAGEDATA, []() -> CChunk* { return new CImageDataChunk(); });
    types.Register(CHUNK_HISTORY, []() -> CChunk* { return new CHistoryChunk(); });
    types.Register(CHUNK_TEXTURE, []() -> CChunk* { return new CTextureChunk(); });
    types.Register(CHUNK_ELEMENT, []() -> CChunk* { return new CElementChunk(); });
    return types;
}

void CChunkTypes::Register(uint32_t type, Factory factory)
{
    if (type < DENSE_COUNT)
    {
        m_rgDense[type].m_bUsed = true;
        m_rgDense[type].m_pfnFactory = factory;
    }
    else
        m_Sparse[type] = factory;
}

void CChunkTypes::Unregister(uint32_t type)
{
    if (type < DENSE_COUNT)
        m_rgDense[type] = Entry();
    else
        m_Sparse.erase(type);
}

bool CChunkTypes::IsRegistered(uint32_t type) const
{
    return type < DENSE_COUNT ? m_rgDense[type].m_bUsed : m_Sparse.count(type) != 0;
}

CChunk* CChunkTypes::_Create(uint32_t type) const
{
    Factory factory = nullptr;
    if (type < DENSE_COUNT)
    {
        if (m_rgDense[type].m_bUsed)
            factory = m_rgDense[type].m_pfnFactory;
    }
    else
    {
        auto entry = m_Sparse.find(type);
        if (entry != m_Sparse.end())
            factory = entry->second;
    }
    CChunk* chunk = factory ? factory() : nullptr;
    return chunk ? chunk : new CDataChunk(type);
}
} // namespace Zenthic3D
