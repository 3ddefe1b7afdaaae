// The growable in-memory buffer behind a script blob. Writing past the end extends it.
#pragma once

#include <Squirrel/std/Stream.h>

#include <vector>

namespace SquirrelStd
{

class BlobStream : public Stream
{
public:
    // Marks blob classes; sq_getinstanceup accepts subclasses of a tagged class.
    static const char kTypeTag;

    // Registry key of the blob class, so native code can make blobs after scripts rename it.
    static const SQChar* const kClassKey;

    // Pushes a new blob instance of `size` zero bytes; null (with the error raised) on failure.
    static BlobStream* Push(HSQUIRRELVM v, SQInteger size);
    // The blob held by the instance at idx, or null when it is not a (constructed) blob.
    static BlobStream* FromStack(HSQUIRRELVM v, SQInteger idx);

    // Largest payload a blob may hold, the same bound as a string; larger requests fail instead of
    // exhausting memory.
    static constexpr SQInteger kMaxSize = SQInteger(1) << 28;

    // Capacity up front so Data() is a valid pointer even for an empty blob.
    BlobStream() { m_data.reserve(1); }

    bool IsValid() const override { return true; }
    SQInteger Read(void* buffer, SQInteger size) override;
    SQInteger Write(const void* buffer, SQInteger size) override;
    bool Flush() override { return true; }
    SQInteger Tell() override { return m_position; }
    SQInteger Length() override { return static_cast<SQInteger>(m_data.size()); }
    bool Seek(SQInteger offset, Origin origin) override;
    bool AtEnd() override { return m_position >= Length(); }

    // Changes the length, zero-filling growth; the position is kept inside the new length.
    // False when the size is negative or cannot be allocated.
    bool Resize(SQInteger size);
    unsigned char* Data() { return m_data.data(); }

private:
    std::vector<unsigned char> m_data;
    SQInteger m_position = 0;
};

} // namespace SquirrelStd
