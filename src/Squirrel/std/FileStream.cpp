#include <Squirrel/std/FileStream.h>

#include <Squirrel/std/Registrar.h>

#include <sys/stat.h>

namespace SquirrelStd
{

const char FileStream::kTypeTag = 0;
const SQChar* const FileStream::kClassKey = "std.file";

bool FileStream::Push(HSQUIRRELVM v, FILE* file, bool owns)
{
    if (!Registrar::Recall(v, kClassKey))
    {
        sq_throwerror(v, "cannot create file");
        return false;
    }
    if (SQ_FAILED(sq_createinstance(v, -1)))
    {
        sq_pop(v, 1);
        return false;
    }
    sq_remove(v, -2);
    sq_setinstanceup(v, -1, static_cast<Stream*>(new FileStream(file, owns)));
    sq_setreleasehook(v, -1, ReleaseHook);
    return true;
}

FileStream* FileStream::FromStack(HSQUIRRELVM v, SQInteger idx)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, const_cast<char*>(&kTypeTag))) || !p)
    {
        return nullptr;
    }
    return static_cast<FileStream*>(static_cast<Stream*>(p));
}

SQInteger FileStream::Read(void* buffer, SQInteger size)
{
    if (!m_file || size <= 0)
    {
        return 0;
    }
    if (m_direction == Direction::Writing)
    {
        std::fflush(m_file);
    }
    m_direction = Direction::Reading;
    return static_cast<SQInteger>(std::fread(buffer, 1, static_cast<size_t>(size), m_file));
}

SQInteger FileStream::Write(const void* buffer, SQInteger size)
{
    if (!m_file || size <= 0)
    {
        return 0;
    }
    if (m_direction == Direction::Reading)
    {
        std::fseek(m_file, 0, SEEK_CUR);
    }
    m_direction = Direction::Writing;
    return static_cast<SQInteger>(std::fwrite(buffer, 1, static_cast<size_t>(size), m_file));
}

bool FileStream::Flush()
{
    return m_file && std::fflush(m_file) == 0;
}

SQInteger FileStream::Tell()
{
    return m_file ? static_cast<SQInteger>(std::ftell(m_file)) : -1;
}

SQInteger FileStream::Length()
{
    if (!m_file)
    {
        return -1;
    }
    // A regular file's size comes from the descriptor, which keeps the read buffer intact; seeking
    // to the end and back would throw it away on every call.
    if (m_direction == Direction::Writing)
    {
        std::fflush(m_file);
    }
    struct stat info;
    if (fstat(fileno(m_file), &info) == 0 && S_ISREG(info.st_mode))
    {
        return static_cast<SQInteger>(info.st_size);
    }
    long here = std::ftell(m_file);
    if (here < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
    {
        return -1;
    }
    long length = std::ftell(m_file);
    std::fseek(m_file, here, SEEK_SET);
    return static_cast<SQInteger>(length);
}

bool FileStream::Seek(SQInteger offset, Origin origin)
{
    int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
    m_direction = Direction::None;
    return m_file && std::fseek(m_file, static_cast<long>(offset), whence) == 0;
}

bool FileStream::AtEnd()
{
    if (!m_file)
    {
        return true;
    }
    if (std::feof(m_file))
    {
        return true;
    }
    SQInteger length = Length();
    long here = std::ftell(m_file);
    if (length >= 0 && here >= 0)
    {
        return here >= length;
    }
    // A pipe or terminal: look at the next byte and put it back.
    if (m_direction == Direction::Writing)
    {
        return false;
    }
    m_direction = Direction::Reading;
    int c = std::getc(m_file);
    if (c == EOF)
    {
        return true;
    }
    std::ungetc(c, m_file);
    return false;
}

void FileStream::Close()
{
    if (m_file && m_owns)
    {
        std::fclose(m_file);
    }
    m_file = nullptr;
}

} // namespace SquirrelStd
