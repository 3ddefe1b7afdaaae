// Registry of chunk classes by type id: a dense table for small ids, a hash map beyond.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace Zenthic3D
{
class CChunk;

class CChunkTypes
{
public:
    using Factory = CChunk* (*)();
    static constexpr uint32_t DENSE_COUNT = 100;

    CChunkTypes() = default;

    void Register(uint32_t type, Factory factory);
    void Unregister(uint32_t type);
    bool IsRegistered(uint32_t type) const;
    // The registered class, or a plain data chunk carrying the id so unknown types survive as opaque data.
    CChunk* _Create(uint32_t type) const;

    // Holds the engine's own chunk types from program start.
    static CChunkTypes m_Global;

private:
    static CChunkTypes WithEngineTypes();

    struct Entry
    {
        bool m_bUsed = false;
        Factory m_pfnFactory = nullptr;
    };
    Entry m_rgDense[DENSE_COUNT];
    std::unordered_map<uint32_t, Factory> m_Sparse;
};
} // namespace Zenthic3D
