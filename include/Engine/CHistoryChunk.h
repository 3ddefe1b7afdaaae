// Chunk whose payload is a text, kept NUL-terminated.
#pragma once

#include <Engine/CChunk.h>

#include <memory>

namespace Zenthic3D
{
class CHistoryChunk : public CChunk
{
public:
    CHistoryChunk() : CChunk(CHUNK_HISTORY) {}

    bool ReadData(Stream* stream) override;
    bool WriteData(Stream* stream) override;

    // Null when the chunk holds no text.
    const char* GetText() const { return m_pText.get(); }
    uint64_t GetSize() const { return m_Size; }

private:
    uint64_t m_Size = 0;
    std::unique_ptr<char[]> m_pText;
};
} // namespace Zenthic3D
