// Abstract byte stream: all byte I/O of the engine (files, archive members, packets, buffers, logs).
#pragma once

#include <Engine/CBaseObject.h>

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
enum eSeekOrigin
{
    SEEK_ORIGIN_BEGIN = 0,
    SEEK_ORIGIN_CURRENT = 1,
    SEEK_ORIGIN_END = 2,
};

class Stream : public CBaseObject
{
public:
    // Bytes read; 0 at the end or on failure.
    virtual size_t Read(void* buffer, size_t size) = 0;
    virtual size_t Write(const void* data, size_t size) = 0;
    virtual bool Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() = 0;
    // Seeks to the end and back.
    virtual int64_t GetLength();
    virtual bool SetModifiedTime(int64_t) { return false; }
    // Hands buffered bytes to the system; streams without a buffer have nothing to do.
    virtual void Flush() {}
};

// Resolves a seek request against a position and a length; false for an unknown origin.
bool ResolveSeek(int64_t offset, int whence, int64_t position, int64_t length, int64_t& result);
} // namespace Zenthic3D
