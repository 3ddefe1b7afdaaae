/*
 * Derives a stream's length by seeking to its end and back, and turns an origin and offset into an
 * absolute position.
 */
#include <Engine/Stream.h>

namespace Zenthic3D
{
int64_t Stream::GetLength()
{
    int64_t position = Tell();
    // A stream that cannot seek to its end reports a length of 0.
    if (!Seek(0, SEEK_ORIGIN_END))
        return 0;
    int64_t length = Tell();
    Seek(position, SEEK_ORIGIN_BEGIN);
    return length;
}

// Example: offset -4 from the end of a 100-byte stream gives 96. An unknown origin returns false
// and leaves result untouched.
bool ResolveSeek(int64_t offset, int whence, int64_t position, int64_t length, int64_t& result)
{
    switch (whence)
    {
    case SEEK_ORIGIN_BEGIN:
        result = offset;
        return true;
    case SEEK_ORIGIN_CURRENT:
        result = position + offset;
        return true;
    case SEEK_ORIGIN_END:
        result = length + offset;
        return true;
    default:
        return false;
    }
}
} // namespace Zenthic3D
