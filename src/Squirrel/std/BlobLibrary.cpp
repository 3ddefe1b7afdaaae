// The blob library: the blob class and the byte-order helpers castf2i, casti2f, swap2, swap4 and
// swapfloat.
#include <Squirrel/sqstdlib.h>

#include <Squirrel/std/BlobStream.h>
#include <Squirrel/std/Registrar.h>
#include <Squirrel/std/StreamMethods.h>

#include <cstdint>
#include <cstring>

using namespace SquirrelStd;

namespace
{

uint16_t Swap16(uint16_t n)
{
    // Exchanges the two bytes: 0x1234 becomes 0x3412.
    return static_cast<uint16_t>((n >> 8) | (n << 8));
}

uint32_t Swap32(uint32_t n)
{
    // Reverses all four bytes: 0x11223344 becomes 0x44332211.
    return (n >> 24) | ((n >> 8) & 0xFF00u) | ((n << 8) & 0xFF0000u) | (n << 24);
}

// The blob of `this`, raising "the blob is invalid" when there is none.
BlobStream* Self(HSQUIRRELVM v)
{
    // sq_throwerror only sets the error and gives back SQ_ERROR, so every caller still has to test
    // for null and return SQ_ERROR itself.
    BlobStream* blob = BlobStream::FromStack(v, 1);
    if (!blob)
    {
        sq_throwerror(v, "the blob is invalid");
    }
    return blob;
}

SQInteger Constructor(HSQUIRRELVM v)
{
    // Only instances of blob (or a class derived from it) may receive a blob buffer; anything
    // attached already is then a Stream from an earlier call.
    SQUserPointer old = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &old, const_cast<char*>(&BlobStream::kTypeTag))))
    {
        return sq_throwerror(v, "invalid type");
    }
    // The size is optional, so blob() with no argument makes an empty blob.
    SQInteger size = sq_gettop(v) > 1 ? StreamMethods::IntegerArgument(v, 2) : 0;
    if (size < 0)
    {
        return sq_throwerror(v, "cannot create blob with negative size");
    }
    // The requested bytes are charged to the execution budget before anything is allocated.
    if (SQ_FAILED(sq_chargeexecutionbudget(v, size)))
    {
        return SQ_ERROR;
    }
    auto* blob = new BlobStream();
    // The new buffer is built before any old one is released, so a failed allocation leaves the
    // instance as it was.
    if (!blob->Resize(size))
    {
        delete blob;
        return sq_throwerror(v, "cannot create blob");
    }
    if (old)
    {
        // A repeated constructor call on the same instance frees the earlier Stream here, once its
        // replacement exists.
        Stream::ReleaseHook(old, 0);
    }
    sq_setinstanceup(v, 1, static_cast<Stream*>(blob));
    sq_setreleasehook(v, 1, Stream::ReleaseHook);
    return 0;
}

SQInteger Resize(HSQUIRRELVM v)
{
    BlobStream* blob = Self(v);
    if (!blob)
    {
        return SQ_ERROR;
    }
    SQInteger size = StreamMethods::IntegerArgument(v, 2);
    if (size < 0)
    {
        return sq_throwerror(v, "negative size");
    }
    if (SQ_FAILED(sq_chargeexecutionbudget(v, size)))
    {
        return SQ_ERROR;
    }
    if (!blob->Resize(size))
    {
        return sq_throwerror(v, "resize failed");
    }
    return 0;
}

SQInteger SwapUnits2(HSQUIRRELVM v)
{
    BlobStream* blob = Self(v);
    if (!blob || SQ_FAILED(sq_chargeexecutionbudget(v, blob->Length())))
    {
        return SQ_ERROR;
    }
    unsigned char* p = blob->Data();
    // The budget is charged by blob length. An odd trailing byte is left alone: with length 5 the
    // pairs 0-1 and 2-3 swap and byte 4 stays.
    for (SQInteger i = 0; i + 1 < blob->Length(); i += 2)
    {
        std::swap(p[i], p[i + 1]);
    }
    return 0;
}

SQInteger SwapUnits4(HSQUIRRELVM v)
{
    BlobStream* blob = Self(v);
    if (!blob || SQ_FAILED(sq_chargeexecutionbudget(v, blob->Length())))
    {
        return SQ_ERROR;
    }
    unsigned char* p = blob->Data();
    // Each whole group of four is reversed; with length 6 only bytes 0 to 3 change and the last
    // two stay as they are.
    for (SQInteger i = 0; i + 3 < blob->Length(); i += 4)
    {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
    return 0;
}

// blob[i] reads and writes single bytes; other keys are reported as missing.
SQInteger GetByte(HSQUIRRELVM v)
{
    BlobStream* blob = Self(v);
    if (!blob)
    {
        return SQ_ERROR;
    }
    if (sq_gettype(v, 2) != OT_INTEGER)
    {
        // A non-integer key goes through Registrar::ThrowNull, which reports it as a missing slot
        // rather than as a type error.
        return Registrar::ThrowNull(v);
    }
    SQInteger index = 0;
    sq_getinteger(v, 2, &index);
    if (index < 0 || index >= blob->Length())
    {
        return sq_throwerror(v, "index out of range");
    }
    // Bytes are read back unsigned, in the range 0 to 255.
    sq_pushinteger(v, blob->Data()[index]);
    return 1;
}

SQInteger SetByte(HSQUIRRELVM v)
{
    BlobStream* blob = Self(v);
    if (!blob)
    {
        return SQ_ERROR;
    }
    if (sq_gettype(v, 2) != OT_INTEGER)
    {
        return Registrar::ThrowNull(v);
    }
    SQInteger index = 0;
    sq_getinteger(v, 2, &index);
    if (index < 0 || index >= blob->Length())
    {
        return sq_throwerror(v, "index out of range");
    }
    SQInteger value = StreamMethods::IntegerArgument(v, 3);
    // Only the low byte is kept: 300 stores 44 and -1 stores 255.
    blob->Data()[index] = static_cast<unsigned char>(value);
    // The assignment yields the value as it was passed, not the truncated byte.
    sq_push(v, 3);
    return 1;
}

SQInteger NextIndex(HSQUIRRELVM v)
{
    BlobStream* blob = Self(v);
    if (!blob)
    {
        return SQ_ERROR;
    }
    SQInteger next = 0;
    if (sq_gettype(v, 2) != OT_NULL)
    {
        if (sq_gettype(v, 2) != OT_INTEGER)
        {
            return sq_throwerror(v, "internal error (_nexti) wrong argument type");
        }
        SQInteger previous = 0;
        sq_getinteger(v, 2, &previous);
        // Null starts the iteration at 0. A valid index moves to the next one, and an index
        // outside the blob jumps to the end. For length 3 the keys go 0, 1, 2, then null ends the
        // loop.
        next = previous < 0 || previous >= blob->Length() ? blob->Length() : previous + 1;
    }
    if (next < blob->Length())
    {
        sq_pushinteger(v, next);
    }
    else
    {
        sq_pushnull(v);
    }
    return 1;
}

SQInteger TypeOf(HSQUIRRELVM v)
{
    sq_pushstring(v, "blob", -1);
    return 1;
}

// Called on the new instance with the original as argument: give the copy its own buffer.
SQInteger Cloned(HSQUIRRELVM v)
{
    // A fresh clone shares the original's buffer, which must not be released twice; anything else
    // attached (the method called by hand) is this instance's own.
    SQUserPointer inherited = nullptr;
    SQUserPointer source = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &inherited, const_cast<char*>(&BlobStream::kTypeTag))) ||
        SQ_FAILED(sq_getinstanceup(v, 2, &source, const_cast<char*>(&BlobStream::kTypeTag))))
    {
        return sq_throwerror(v, "cannot clone blob");
    }
    HSQOBJECT self;
    HSQOBJECT other;
    sq_getstackobj(v, 1, &self);
    sq_getstackobj(v, 2, &other);
    if (self.value.object == other.value.object)
    {
        return 0; // a blob copied onto itself stays as it is
    }
    // The pointer is cleared first, so the instance no longer refers to the original's buffer if
    // any step below fails.
    sq_setinstanceup(v, 1, nullptr);
    if (inherited && inherited != source)
    {
        Stream::ReleaseHook(inherited, 0);
    }
    auto* original = static_cast<BlobStream*>(static_cast<Stream*>(source));
    if (!original)
    {
        return sq_throwerror(v, "cannot clone blob");
    }
    // A copy is charged like construction, by the number of bytes copied.
    if (SQ_FAILED(sq_chargeexecutionbudget(v, original->Length())))
    {
        return SQ_ERROR;
    }
    auto* copy = new BlobStream();
    if (!copy->Resize(original->Length()))
    {
        delete copy;
        return sq_throwerror(v, "cannot clone blob");
    }
    if (original->Length() > 0)
    {
        std::memcpy(copy->Data(), original->Data(), static_cast<size_t>(original->Length()));
    }
    sq_setinstanceup(v, 1, static_cast<Stream*>(copy));
    sq_setreleasehook(v, 1, Stream::ReleaseHook);
    return 0;
}

SQInteger CastFloatToInt(HSQUIRRELVM v)
{
    float f = StreamMethods::FloatArgument(v, 2);
    int32_t bits = 0;
    // Reinterprets the 32-bit float's bits as an integer: 1.0 gives 1065353216, which is
    // 0x3F800000.
    std::memcpy(&bits, &f, sizeof(bits));
    sq_pushinteger(v, bits);
    return 1;
}

SQInteger CastIntToFloat(HSQUIRRELVM v)
{
    // Only the low 32 bits are used, so casti2f(castf2i(x)) gives back x as a 32-bit float.
    auto bits = static_cast<int32_t>(StreamMethods::IntegerArgument(v, 2));
    float f = 0;
    std::memcpy(&f, &bits, sizeof(f));
    sq_pushfloat(v, f);
    return 1;
}

SQInteger SwapInt16(HSQUIRRELVM v)
{
    auto n = static_cast<uint16_t>(StreamMethods::IntegerArgument(v, 2));
    // The swapped value is read back as signed 16-bit: swap2(0x00FF) gives 0xFF00, which is
    // returned as -256.
    sq_pushinteger(v, static_cast<int16_t>(Swap16(n)));
    return 1;
}

SQInteger SwapInt32(HSQUIRRELVM v)
{
    auto n = static_cast<uint32_t>(StreamMethods::IntegerArgument(v, 2));
    // The result is read back as signed 32-bit, so any result with the top bit set comes out
    // negative.
    sq_pushinteger(v, static_cast<int32_t>(Swap32(n)));
    return 1;
}

SQInteger SwapFloat(HSQUIRRELVM v)
{
    // The argument is narrowed to a 32-bit float before its bytes are reversed.
    float f = StreamMethods::FloatArgument(v, 2);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    bits = Swap32(bits);
    std::memcpy(&f, &bits, sizeof(f));
    sq_pushfloat(v, f);
    return 1;
}

} // namespace

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v)
{
    // In the masks, x stands for an instance, n for a number and . for any value. The
    // constructor's count of -1 makes its size argument optional.
    static const SQRegFunction methods[] = {
        {"constructor", Constructor, -1, "xn"}, {"resize", Resize, 2, "xn"}, {"swap2", SwapUnits2, 1, "x"},
        {"swap4", SwapUnits4, 1, "x"},          {"_set", SetByte, 3, "x.n"}, {"_get", GetByte, 2, "x."},
        {"_nexti", NextIndex, 2, "x."},         {"_typeof", TypeOf, 1, "x"}, {"_cloned", Cloned, 2, "xx"},
        {nullptr, nullptr, 0, nullptr},
    };
    static const SQRegFunction globals[] = {
        {"castf2i", CastFloatToInt, 2, ".n"}, {"casti2f", CastIntToFloat, 2, ".n"},
        {"swap2", SwapInt16, 2, ".n"},        {"swap4", SwapInt32, 2, ".n"},
        {"swapfloat", SwapFloat, 2, ".n"},    {nullptr, nullptr, 0, nullptr},
    };

    SQInteger top = sq_gettop(v);
    sq_pushstring(v, "blob", -1);
    // On success the name sits below the new class on the stack.
    if (SQ_FAILED(sq_newclass(v, SQFalse)))
    {
        sq_settop(v, top);
        return SQ_ERROR;
    }
    sq_settypetag(v, -1, const_cast<char*>(&BlobStream::kTypeTag));
    // The stream methods are added first and the blob's own methods after them.
    StreamMethods::Register(v);
    Registrar::Functions(v, methods);
    // The class is duplicated so that Registrar::Remember can store one copy under kClassKey. The
    // other copy stays on the stack for the slot below.
    sq_push(v, -1);
    Registrar::Remember(v, BlobStream::kClassKey);
    // Binds the name blob to the class in the object that was on top at entry, which then also
    // receives the global helpers.
    sq_newslot(v, -3, SQFalse);
    Registrar::Functions(v, globals);
    // Restores the stack to its height at entry, on success as well.
    sq_settop(v, top);
    return SQ_OK;
}

SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr)
{
    BlobStream* blob = BlobStream::FromStack(v, idx);
    if (!blob)
    {
        // Raises an error for anything that is not a constructed blob; *ptr is then left
        // untouched.
        return sq_throwerror(v, "invalid type tag");
    }
    *ptr = blob->Data();
    return SQ_OK;
}

SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx)
{
    BlobStream* blob = BlobStream::FromStack(v, idx);
    // -1 marks a value that is not a blob.
    return blob ? blob->Length() : -1;
}

SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size)
{
    // The new instance stays pushed on the stack. A null return means no instance was made and an
    // error has been raised.
    BlobStream* blob = BlobStream::Push(v, size);
    return blob ? blob->Data() : nullptr;
}
