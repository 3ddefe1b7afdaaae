// A byte stream with a read/write position: what blob and file instances hold and what their
// shared script methods (readn, writen, seek, ...) operate on. Owned by the script instance.
#pragma once

#include <Squirrel/squirrel.h>

namespace SquirrelStd
{

class Stream
{
public:
    enum class Origin
    {
        Begin,
        Current,
        End
    };

    virtual ~Stream() = default;
    // False once the stream can no longer be used (a closed file).
    virtual bool IsValid() const = 0;
    // Both return the number of bytes transferred.
    virtual SQInteger Read(void* buffer, SQInteger size) = 0;
    virtual SQInteger Write(const void* buffer, SQInteger size) = 0;
    virtual bool Flush() = 0;
    virtual SQInteger Tell() = 0;
    virtual SQInteger Length() = 0;
    virtual bool Seek(SQInteger offset, Origin origin) = 0;
    virtual bool AtEnd() = 0;

    // Release hook for instances whose user pointer is a Stream.
    static SQInteger ReleaseHook(SQUserPointer p, SQInteger size);
};

} // namespace SquirrelStd
