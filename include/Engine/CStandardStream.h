// Stream over a C library FILE, closed with the stream.
#pragma once

#include <Engine/Stream.h>

#include <cstdio>

namespace Zenthic3D
{
class CStandardStream : public Stream
{
public:
    explicit CStandardStream(FILE* file) : m_pFile(file) {}
    ~CStandardStream() override;

    size_t Read(void* buffer, size_t size) override;
    size_t Write(const void* data, size_t size) override;
    bool Seek(int64_t offset, int whence) override;
    int64_t Tell() override;
    void Flush() override;

private:
    FILE* m_pFile;
};
} // namespace Zenthic3D
