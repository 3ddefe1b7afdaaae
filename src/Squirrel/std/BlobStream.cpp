/*
 * Implements the blob's storage as a byte vector plus a read/write position: reads stop at the
 * end, writes extend the vector, and seeks stay inside it. Resize is the only place the vector
 * changes length, and it keeps the position at or below the new length. Push makes script
 * instances from the class remembered under kClassKey. FromStack recovers the BlobStream attached
 * to such an instance through the type tag.
 */
#include <Squirrel/std/BlobStream.h>

#include <Squirrel/std/Registrar.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace SquirrelStd
{

// Only the address of this byte serves as the type tag.
const char BlobStream::kTypeTag = 0;
const SQChar* const BlobStream::kClassKey = "std.blob";

BlobStream* BlobStream::Push(HSQUIRRELVM v, SQInteger size)
{
    if (size < 0)
    {
        sq_throwerror(v, "cannot create blob with negative size");
        return nullptr;
    }
    if (!Registrar::Recall(v, kClassKey))
    {
        sq_throwerror(v, "cannot create blob");
        return nullptr;
    }
    if (SQ_FAILED(sq_createinstance(v, -1)))
    {
        sq_pop(v, 1);
        sq_throwerror(v, "cannot create blob");
        return nullptr;
    }
    // Removes the class that sits below the new instance, so a successful call leaves just the
    // instance pushed.
    sq_remove(v, -2);
    auto* blob = new BlobStream();
    if (!blob->Resize(size))
    {
        delete blob;
        sq_pop(v, 1);
        sq_throwerror(v, "cannot create blob");
        return nullptr;
    }
    sq_setinstanceup(v, -1, static_cast<Stream*>(blob));
    sq_setreleasehook(v, -1, ReleaseHook);
    return blob;
}

BlobStream* BlobStream::FromStack(HSQUIRRELVM v, SQInteger idx)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, const_cast<char*>(&kTypeTag))) || !p)
    {
        return nullptr;
    }
    return static_cast<BlobStream*>(static_cast<Stream*>(p));
}

SQInteger BlobStream::Read(void* buffer, SQInteger size)
{
    // Example: with length 10, position 8 and size 5, n is 2 and the position becomes 10. A
    // position at or past the end reads 0 bytes.
    SQInteger available = std::max<SQInteger>(0, Length() - m_position);
    SQInteger n = std::min(size, available);
    if (n > 0)
    {
        std::memcpy(buffer, m_data.data() + m_position, static_cast<size_t>(n));
        m_position += n;
    }
    return n;
}

SQInteger BlobStream::Write(const void* buffer, SQInteger size)
{
    if (size <= 0)
    {
        return 0;
    }
    // Comparing against kMaxSize minus the position keeps m_position + size from overflowing.
    if (size > kMaxSize - m_position)
    {
        return 0;
    }
    // The source may be this blob's own bytes (b.writeblob(b)): growing moves them, and the two
    // ranges may overlap.
    const auto* source = static_cast<const unsigned char*>(buffer);
    std::less<const unsigned char*> before;
    // std::less gives a defined order even for pointers into unrelated storage.
    bool own =
        !m_data.empty() && !before(source, m_data.data()) && before(source, m_data.data() + m_data.size());
    size_t offset = own ? static_cast<size_t>(source - m_data.data()) : 0;
    if (m_position + size > Length() && !Resize(m_position + size))
    {
        return 0;
    }
    if (own)
    {
        // The offset is reapplied after Resize, because growing the vector may move its storage.
        source = m_data.data() + offset;
    }
    // memmove copes with a source and target that overlap.
    std::memmove(m_data.data() + m_position, source, static_cast<size_t>(size));
    m_position += size;
    return size;
}

bool BlobStream::Seek(SQInteger offset, Origin origin)
{
    // Example: with length 10 and Current at position 4, offsets -4 to 6 are accepted. An offset
    // of 6 lands exactly on the end, and -5 is rejected.
    SQInteger base = origin == Origin::Begin ? 0 : origin == Origin::Current ? m_position : Length();
    // Both terms lie in [0, kMaxSize], so the check itself cannot overflow.
    if (offset < -base || offset > Length() - base)
    {
        return false;
    }
    m_position = base + offset;
    return true;
}

bool BlobStream::Resize(SQInteger size)
{
    if (size < 0 || size > kMaxSize)
    {
        return false;
    }
    try
    {
        // New bytes are value-initialized, so growth is zero-filled.
        m_data.resize(static_cast<size_t>(size));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Shrinking below the position pulls it back to the new end.
    m_position = std::min(m_position, size);
    return true;
}

} // namespace SquirrelStd
