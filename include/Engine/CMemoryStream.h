// Stream over memory owned by someone else; never grows.
#pragma once

#include <Engine/Stream.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
class CMemoryStream : public Stream
{
public:
    enum : uint8_t
    {
        MODE_READ = 1,
        MODE_WRITE = 2,
    };

    // `owner` (may be null) is kept alive for as long as the stream reads its memory.
    CMemoryStream(void* data, size_t length, uint8_t mode, CBaseObject* owner = nullptr);
    CMemoryStream(const void* data, size_t length, CBaseObject* owner = nullptr);

    size_t Read(void* buffer, size_t size) override;
    size_t Write(const void* data, size_t size) override;
    bool Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return m_Position; }
    int64_t GetLength() override { return static_cast<int64_t>(m_Length); }

private:
    Strong<CBaseObject> m_pOwner;
    uint8_t* m_pData;
    size_t m_Length;
    int64_t m_Position = 0;
    uint8_t m_Mode;
};
} // namespace Zenthic3D
