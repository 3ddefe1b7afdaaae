// Growable in-memory stream; small contents stay in an inline buffer and never touch the heap.
#pragma once

#include <Engine/Stream.h>

namespace Zenthic3D
{
class CUnlimitedStream : public Stream
{
public:
    static constexpr size_t INLINE_SIZE = 256;
    // Memory streams hold packets and script data; a larger one is a runaway (or hostile) seek or
    // write, refused before it can exhaust the server's memory.
    static constexpr size_t MAX_LENGTH = size_t(1) << 30;

    CUnlimitedStream() = default;
    ~CUnlimitedStream() override;

    size_t Read(void* buffer, size_t size) override;
    size_t Write(const void* data, size_t size) override;
    // Seeking beyond the length extends the length with zeros (false when they cannot be allocated).
    bool Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return static_cast<int64_t>(m_Position); }
    int64_t GetLength() override { return static_cast<int64_t>(m_Length); }

    // The GetLength() bytes of the stream.
    const uint8_t* GetData() const { return m_pData; }
    size_t GetCapacity() const { return m_Capacity; }

private:
    bool Reserve(size_t size);

    uint8_t m_Inline[INLINE_SIZE];
    uint8_t* m_pData = m_Inline;
    size_t m_Capacity = INLINE_SIZE;
    size_t m_Length = 0;
    size_t m_Position = 0;
};
} // namespace Zenthic3D
