/*
 * Implements the stream script methods shared by blob and file instances on top of the Stream
 * interface. Each native first resolves `this` through Get, which accepts either type tag and
 * rejects unusable streams, then converts its arguments and calls Stream virtuals. readn and
 * writen pick a C type from a one-character format code and move exactly sizeof that type as raw
 * bytes in host representation. Failures are raised with sq_throwerror; eos and flush report
 * through PushFlag.
 */
#include <Squirrel/std/StreamMethods.h>

#include <Squirrel/std/BlobStream.h>
#include <Squirrel/std/FileStream.h>
#include <Squirrel/std/NumberCast.h>
#include <Squirrel/std/Registrar.h>

#include <algorithm>
#include <cstdint>

namespace SquirrelStd
{

namespace
{
template <typename T> bool ReadValue(Stream& stream, T& value)
{
    // Only a complete transfer of all sizeof(T) bytes counts; a short read or write is failure.
    return stream.Read(&value, sizeof(T)) == static_cast<SQInteger>(sizeof(T));
}

template <typename T> bool WriteValue(Stream& stream, T value)
{
    return stream.Write(&value, sizeof(T)) == static_cast<SQInteger>(sizeof(T));
}

// Pushes 1 for true and null for false, the "non-null on success" convention of these methods.
SQInteger PushFlag(HSQUIRRELVM v, bool flag)
{
    if (flag)
    {
        sq_pushinteger(v, 1);
    }
    else
    {
        sq_pushnull(v);
    }
    return 1;
}
} // namespace

Stream* StreamMethods::Get(HSQUIRRELVM v, SQInteger idx)
{
    SQUserPointer p = nullptr;
    // The blob tag is tried first, then the file tag; the address of each class's kTypeTag is the
    // identity compared, so any other instance fails both.
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, const_cast<char*>(&BlobStream::kTypeTag))) &&
        SQ_FAILED(sq_getinstanceup(v, idx, &p, const_cast<char*>(&FileStream::kTypeTag))))
    {
        sq_throwerror(v, "invalid stream");
        return nullptr;
    }
    Stream* stream = static_cast<Stream*>(p);
    // Rejects an instance with no stream attached, or one whose stream reports itself unusable,
    // such as a closed file.
    if (!stream || !stream->IsValid())
    {
        sq_throwerror(v, "the stream is invalid");
        return nullptr;
    }
    return stream;
}

SQInteger StreamMethods::IntegerArgument(HSQUIRRELVM v, SQInteger idx)
{
    // A float argument is converted through NumberCast::ToInteger instead of failing the integer
    // read.
    if (sq_gettype(v, idx) == OT_FLOAT)
    {
        SQFloat f = 0;
        sq_getfloat(v, idx, &f);
        return NumberCast::ToInteger(f);
    }
    SQInteger i = 0;
    sq_getinteger(v, idx, &i);
    return i;
}

SQFloat StreamMethods::FloatArgument(HSQUIRRELVM v, SQInteger idx)
{
    if (sq_gettype(v, idx) == OT_INTEGER)
    {
        SQInteger i = 0;
        sq_getinteger(v, idx, &i);
        return static_cast<SQFloat>(i);
    }
    SQFloat f = 0;
    sq_getfloat(v, idx, &f);
    return f;
}

SQInteger StreamMethods::ReadNumber(HSQUIRRELVM v)
{
    Stream* stream = Get(v, 1);
    if (!stream)
    {
        return SQ_ERROR;
    }
    bool ok = false;
    SQInteger integer = 0;
    // The format is a character code compared as an integer. For example, the bytes FF FF read as
    // 's' give -1, and read as 'w' give 65535.
    switch (IntegerArgument(v, 2))
    {
    case 'l':
    {
        int64_t n = 0;
        ok = ReadValue(*stream, n);
        integer = n;
        break;
    }
    case 'i':
    {
        int32_t n = 0;
        ok = ReadValue(*stream, n);
        integer = n;
        break;
    }
    case 's':
    {
        int16_t n = 0;
        ok = ReadValue(*stream, n);
        integer = n;
        break;
    }
    case 'w':
    {
        uint16_t n = 0;
        ok = ReadValue(*stream, n);
        integer = n;
        break;
    }
    case 'c':
    {
        int8_t n = 0;
        ok = ReadValue(*stream, n);
        integer = n;
        break;
    }
    case 'b':
    {
        uint8_t n = 0;
        ok = ReadValue(*stream, n);
        integer = n;
        break;
    }
    // Float formats push their own result and return, bypassing the integer push below.
    case 'f':
    {
        float f = 0;
        if (!ReadValue(*stream, f))
        {
            return sq_throwerror(v, "io error");
        }
        sq_pushfloat(v, f);
        return 1;
    }
    case 'd':
    {
        double d = 0;
        if (!ReadValue(*stream, d))
        {
            return sq_throwerror(v, "io error");
        }
        // The double goes through NumberCast::ToFloat because SQFloat may be a narrower type.
        sq_pushfloat(v, NumberCast::ToFloat(d));
        return 1;
    }
    default:
        return sq_throwerror(v, "invalid format");
    }
    // Reached only by integer formats; every other case has already returned.
    if (!ok)
    {
        return sq_throwerror(v, "io error");
    }
    sq_pushinteger(v, integer);
    return 1;
}

SQInteger StreamMethods::WriteNumber(HSQUIRRELVM v)
{
    Stream* stream = Get(v, 1);
    if (!stream)
    {
        return SQ_ERROR;
    }
    bool ok = false;
    // The format is argument 3 and the value argument 2; the value is narrowed by static_cast, so
    // writen(300, 'b') writes the single byte 44.
    switch (IntegerArgument(v, 3))
    {
    case 'l':
        ok = WriteValue(*stream, static_cast<int64_t>(IntegerArgument(v, 2)));
        break;
    case 'i':
        ok = WriteValue(*stream, static_cast<int32_t>(IntegerArgument(v, 2)));
        break;
    case 's':
        ok = WriteValue(*stream, static_cast<int16_t>(IntegerArgument(v, 2)));
        break;
    case 'w':
        ok = WriteValue(*stream, static_cast<uint16_t>(IntegerArgument(v, 2)));
        break;
    case 'c':
        ok = WriteValue(*stream, static_cast<int8_t>(IntegerArgument(v, 2)));
        break;
    case 'b':
        ok = WriteValue(*stream, static_cast<uint8_t>(IntegerArgument(v, 2)));
        break;
    case 'f':
        ok = WriteValue(*stream, static_cast<float>(FloatArgument(v, 2)));
        break;
    case 'd':
        ok = WriteValue(*stream, static_cast<double>(FloatArgument(v, 2)));
        break;
    default:
        return sq_throwerror(v, "invalid format");
    }
    if (!ok)
    {
        return sq_throwerror(v, "io error");
    }
    // Nothing is returned to the script on success; errors are raised instead.
    return 0;
}

SQInteger StreamMethods::ReadBlob(HSQUIRRELVM v)
{
    Stream* stream = Get(v, 1);
    if (!stream)
    {
        return SQ_ERROR;
    }
    const SQInteger requested = IntegerArgument(v, 2);
    if (requested < 0)
    {
        return sq_throwerror(v, "invalid param");
    }
    // With length 10 and position 8, readblob(100) allocates only 2 bytes; when Length or Tell is
    // negative, the request is used unclamped.
    SQInteger size = requested;
    // Never allocate more than the stream can still deliver, when it knows its length.
    SQInteger length = stream->Length();
    SQInteger position = stream->Tell();
    if (length >= 0 && position >= 0)
    {
        size = std::min(size, std::max<SQInteger>(0, length - position));
    }
    // Asking for bytes at or past the end is an error, while readblob(0) yields an empty blob.
    if (size == 0 && requested > 0)
    {
        return sq_throwerror(v, "no data left to read");
    }
    // The byte count is charged before allocating, so an exhausted budget stops the call before
    // any memory is taken.
    if (SQ_FAILED(sq_chargeexecutionbudget(v, size)))
    {
        return SQ_ERROR;
    }
    BlobStream* blob = BlobStream::Push(v, size);
    if (!blob)
    {
        return SQ_ERROR;
    }
    SQInteger n = stream->Read(blob->Data(), size);
    if (n <= 0 && size > 0)
    {
        return sq_throwerror(v, "no data left to read");
    }
    // Read may return fewer than size bytes; shrinking to n leaves the blob holding only what was
    // read.
    blob->Resize(n);
    return 1;
}

SQInteger StreamMethods::WriteBlob(HSQUIRRELVM v)
{
    Stream* stream = Get(v, 1);
    if (!stream)
    {
        return SQ_ERROR;
    }
    BlobStream* source = BlobStream::FromStack(v, 2);
    if (!source)
    {
        return sq_throwerror(v, "invalid param");
    }
    SQInteger size = source->Length();
    if (SQ_FAILED(sq_chargeexecutionbudget(v, size)))
    {
        return SQ_ERROR;
    }
    // A partial write counts as an io error, just like a failed one.
    if (stream->Write(source->Data(), size) != size)
    {
        return sq_throwerror(v, "io error");
    }
    return 0;
}

SQInteger StreamMethods::Seek(HSQUIRRELVM v)
{
    Stream* stream = Get(v, 1);
    if (!stream)
    {
        return SQ_ERROR;
    }
    Stream::Origin origin = Stream::Origin::Begin;
    // The origin is optional; without a third argument the offset counts from the beginning.
    if (sq_gettop(v) > 2)
    {
        switch (IntegerArgument(v, 3))
        {
        case 'b':
            origin = Stream::Origin::Begin;
            break;
        case 'c':
            origin = Stream::Origin::Current;
            break;
        case 'e':
            origin = Stream::Origin::End;
            break;
        default:
            return sq_throwerror(v, "invalid origin");
        }
    }
    // Like fseek: 0 on success, non-zero when the position is unreachable.
    sq_pushinteger(v, stream->Seek(IntegerArgument(v, 2), origin) ? 0 : -1);
    return 1;
}

SQInteger StreamMethods::Tell(HSQUIRRELVM v)
{
    Stream* stream = Get(v, 1);
    if (!stream)
    {
        return SQ_ERROR;
    }
    sq_pushinteger(v, stream->Tell());
    return 1;
}

SQInteger StreamMethods::Length(HSQUIRRELVM v)
{
    Stream* stream = Get(v, 1);
    if (!stream)
    {
        return SQ_ERROR;
    }
    sq_pushinteger(v, stream->Length());
    return 1;
}

SQInteger StreamMethods::AtEnd(HSQUIRRELVM v)
{
    Stream* stream = Get(v, 1);
    if (!stream)
    {
        return SQ_ERROR;
    }
    return PushFlag(v, stream->AtEnd());
}

SQInteger StreamMethods::Flush(HSQUIRRELVM v)
{
    Stream* stream = Get(v, 1);
    if (!stream)
    {
        return SQ_ERROR;
    }
    return PushFlag(v, stream->Flush());
}

void StreamMethods::Register(HSQUIRRELVM v)
{
    // Counts include `this`: -2 for seek means at least two parameters, so the origin may be
    // omitted. 'x' is an instance, 'n' an integer or float, and the null entry ends the list for
    // Registrar::Functions.
    static const SQRegFunction methods[] = {
        {"readn", ReadNumber, 2, "xn"},  {"writen", WriteNumber, 3, "xnn"},
        {"readblob", ReadBlob, 2, "xn"}, {"writeblob", WriteBlob, 2, "xx"},
        {"seek", Seek, -2, "xnn"},       {"tell", Tell, 1, "x"},
        {"len", Length, 1, "x"},         {"eos", AtEnd, 1, "x"},
        {"flush", Flush, 1, "x"},        {nullptr, nullptr, 0, nullptr},
    };
    Registrar::Functions(v, methods);
}

} // namespace SquirrelStd
