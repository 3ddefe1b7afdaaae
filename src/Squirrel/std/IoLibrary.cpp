// The io library: the file class, the standard streams, and loading, running and saving scripts.
#include <Squirrel/sqstdlib.h>

#include <Squirrel/std/FileStream.h>
#include <Squirrel/std/Registrar.h>
#include <Squirrel/std/StreamMethods.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace SquirrelStd;

namespace
{

// Precedes the closure stream in files written by writeclosuretofile. Source text never begins
// with a NUL byte, so loadfile can tell the two apart from the first bytes.
const char kBytecodeMarker[4] = {'\0', 'S', 'Q', 'C'};
constexpr size_t kMaxSourceSize = size_t(1) << 26;

SQInteger ReadFromFile(SQUserPointer file, SQUserPointer buffer, SQInteger size)
{
    size_t n = std::fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(file));
    return n > 0 ? static_cast<SQInteger>(n) : -1;
}

SQInteger WriteToFile(SQUserPointer file, SQUserPointer buffer, SQInteger size)
{
    return static_cast<SQInteger>(
        std::fwrite(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(file)));
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80)
    {
        out.push_back(static_cast<char>(c));
    }
    else if (c < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Source files are UTF-8 (with or without a byte-order mark) or UCS-2 with a mark; the compiler
// reads UTF-8.
bool DecodeSource(const std::string& raw, std::string& text)
{
    auto byte = [&raw](size_t i) { return static_cast<unsigned char>(raw[i]); };
    if (raw.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
    {
        text = raw.substr(3);
        return true;
    }
    if (raw.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)))
    {
        bool little = byte(0) == 0xFF;
        if (raw.size() % 2 != 0)
        {
            return false;
        }
        text.clear();
        for (size_t i = 2; i + 1 < raw.size(); i += 2)
        {
            uint32_t unit = little ? (byte(i) | (byte(i + 1) << 8)) : ((byte(i) << 8) | byte(i + 1));
            AppendUtf8(text, unit);
        }
        return true;
    }
    text = raw;
    return true;
}

SQInteger FileConstructor(HSQUIRRELVM v)
{
    SQUserPointer old = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &old, const_cast<char*>(&FileStream::kTypeTag))))
    {
        return sq_throwerror(v, "invalid type");
    }
    const SQChar* path = nullptr;
    const SQChar* mode = nullptr;
    sq_getstring(v, 2, &path);
    sq_getstring(v, 3, &mode);
    // Only the standard fopen modes; anything else would reach implementation extensions.
    bool validMode = std::strchr("rwa", mode[0]) != nullptr && mode[0] != '\0' &&
                     std::strspn(mode + 1, "+bt") == std::strlen(mode + 1);
    FILE* file = validMode ? std::fopen(path, mode) : nullptr;
    if (!file)
    {
        return sq_throwerror(v, "cannot open file");
    }
    if (old)
    {
        Stream::ReleaseHook(old, 0);
    }
    sq_setinstanceup(v, 1, static_cast<Stream*>(new FileStream(file, true)));
    sq_setreleasehook(v, 1, Stream::ReleaseHook);
    return 0;
}

SQInteger FileClose(HSQUIRRELVM v)
{
    FileStream* file = FileStream::FromStack(v, 1);
    if (!file)
    {
        return sq_throwerror(v, "invalid stream");
    }
    file->Close();
    return 0;
}

bool OptionalBool(HSQUIRRELVM v, SQInteger idx)
{
    SQBool b = SQFalse;
    if (sq_gettop(v) >= idx)
    {
        sq_tobool(v, idx, &b);
    }
    return b != SQFalse;
}

SQInteger LoadFile(HSQUIRRELVM v)
{
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    if (SQ_FAILED(sqstd_loadfile(v, path, OptionalBool(v, 3) ? SQTrue : SQFalse)))
    {
        return SQ_ERROR;
    }
    return 1;
}

SQInteger DoFile(HSQUIRRELVM v)
{
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    sq_push(v, 1); // the caller's environment becomes the script's `this`
    if (SQ_FAILED(sqstd_dofile(v, path, SQTrue, OptionalBool(v, 3) ? SQTrue : SQFalse)))
    {
        return SQ_ERROR;
    }
    return 1;
}

SQInteger WriteClosureToFile(HSQUIRRELVM v)
{
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    sq_push(v, 3);
    if (SQ_FAILED(sqstd_writeclosuretofile(v, path)))
    {
        return SQ_ERROR;
    }
    return 0;
}

} // namespace

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror)
{
    FILE* file = std::fopen(filename, "rb");
    if (!file)
    {
        return sq_throwerror(v, "cannot open the file");
    }
    char head[sizeof(kBytecodeMarker)] = {};
    size_t headLength = std::fread(head, 1, sizeof(head), file);
    if (headLength == sizeof(head) && std::memcmp(head, kBytecodeMarker, sizeof(head)) == 0)
    {
        SQRESULT result = sq_readclosure(v, ReadFromFile, file);
        std::fclose(file);
        return result;
    }
    std::string raw(head, headLength);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    {
        raw.append(buffer, n);
        // Bounded, so a device that never ends (/dev/zero) cannot exhaust memory.
        if (raw.size() > kMaxSourceSize)
        {
            std::fclose(file);
            return sq_throwerror(v, "io error");
        }
    }
    bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError)
    {
        return sq_throwerror(v, "io error");
    }
    std::string text;
    if (!DecodeSource(raw, text))
    {
        return sq_throwerror(v, "Unrecognized encoding");
    }
    return sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), filename, printerror);
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror)
{
    if (SQ_FAILED(sqstd_loadfile(v, filename, printerror)))
    {
        return SQ_ERROR;
    }
    sq_push(v, -2);
    if (SQ_FAILED(sq_call(v, 1, retval, SQTrue)))
    {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    if (retval)
    {
        sq_remove(v, -2);
    }
    else
    {
        sq_pop(v, 1);
    }
    return SQ_OK;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename)
{
    FILE* file = std::fopen(filename, "wb");
    if (!file)
    {
        return sq_throwerror(v, "cannot open the file");
    }
    SQRESULT result = SQ_ERROR;
    if (std::fwrite(kBytecodeMarker, 1, sizeof(kBytecodeMarker), file) == sizeof(kBytecodeMarker))
    {
        result = sq_writeclosure(v, WriteToFile, file);
    }
    else
    {
        sq_throwerror(v, "io error");
    }
    if (std::fclose(file) != 0 && SQ_SUCCEEDED(result))
    {
        result = sq_throwerror(v, "io error");
    }
    return result;
}

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool owns)
{
    return FileStream::Push(v, static_cast<FILE*>(file), owns != SQFalse) ? SQ_OK : SQ_ERROR;
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file)
{
    FileStream* stream = FileStream::FromStack(v, idx);
    if (!stream)
    {
        return sq_throwerror(v, "not a file");
    }
    *file = stream->Handle();
    return SQ_OK;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v)
{
    static const SQRegFunction methods[] = {
        {"constructor", FileConstructor, 3, "xss"},
        {"close", FileClose, 1, "x"},
        {nullptr, nullptr, 0, nullptr},
    };
    static const SQRegFunction globals[] = {
        {"loadfile", LoadFile, -2, ".sb"},
        {"dofile", DoFile, -2, ".sb"},
        {"writeclosuretofile", WriteClosureToFile, 3, ".sc"},
        {nullptr, nullptr, 0, nullptr},
    };

    SQInteger top = sq_gettop(v);
    sq_pushstring(v, "file", -1);
    if (SQ_FAILED(sq_newclass(v, SQFalse)))
    {
        sq_settop(v, top);
        return SQ_ERROR;
    }
    sq_settypetag(v, -1, const_cast<char*>(&FileStream::kTypeTag));
    StreamMethods::Register(v);
    Registrar::Functions(v, methods);
    sq_push(v, -1);
    Registrar::Remember(v, FileStream::kClassKey);
    sq_newslot(v, -3, SQFalse);
    Registrar::Functions(v, globals);

    struct
    {
        const SQChar* name;
        FILE* file;
    } standard[] = {{"stdout", stdout}, {"stdin", stdin}, {"stderr", stderr}};
    for (const auto& s : standard)
    {
        sq_pushstring(v, s.name, -1);
        if (SQ_FAILED(sqstd_createfile(v, s.file, SQFalse)))
        {
            sq_settop(v, top);
            return SQ_ERROR;
        }
        sq_newslot(v, -3, SQFalse);
    }
    sq_settop(v, top);
    return SQ_OK;
}
