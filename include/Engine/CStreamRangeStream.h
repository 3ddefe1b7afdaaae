// A window of another stream, e.g. one member of an archive.
#pragma once

#include <Engine/Stream.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
class CStreamRangeStream : public Stream
{
public:
    CStreamRangeStream(Stream* source, int64_t offset, int64_t length);

    size_t Read(void* buffer, size_t size) override;
    size_t Write(const void* data, size_t size) override;
    bool Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return m_Position; }
    int64_t GetLength() override { return m_Length; }

private:
    Strong<Stream> m_pSource;
    int64_t m_Offset;
    int64_t m_Length;
    int64_t m_Position = 0;
};
} // namespace Zenthic3D
