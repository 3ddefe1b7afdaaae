// Chunk whose payload is raw bytes; also what any unregistered chunk type is kept as.
#pragma once

#include <Engine/CChunk.h>

#include <memory>

namespace Zenthic3D
{
class CDataChunk : public CChunk
{
public:
    explicit CDataChunk(uint32_t type = CHUNK_DATA) : CChunk(type) {}

    // Reads the whole window; an empty window leaves no buffer.
    bool ReadData(Stream* stream) override;
    bool WriteData(Stream* stream) override;

    const uint8_t* GetData() const { return m_pData.get(); }
    uint64_t GetSize() const { return m_Size; }
    void SetData(const void* data, size_t size);

private:
    uint64_t m_Size = 0;
    std::unique_ptr<uint8_t[]> m_pData;
};
} // namespace Zenthic3D
