// A C stdio stream behind a script file object; closes it on destruction when it owns it.
#pragma once

#include <Squirrel/std/Stream.h>

#include <cstdio>

namespace SquirrelStd
{

class FileStream : public Stream
{
public:
    static const char kTypeTag;
    static const SQChar* const kClassKey;

    // Pushes a new file instance around `file`; false (with the error raised) on failure.
    static bool Push(HSQUIRRELVM v, FILE* file, bool owns);
    // The file held by the instance at idx, or null when it is not a file.
    static FileStream* FromStack(HSQUIRRELVM v, SQInteger idx);

    FileStream(FILE* file, bool owns) : m_file(file), m_owns(owns) {}
    ~FileStream() override { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool IsValid() const override { return m_file != nullptr; }
    SQInteger Read(void* buffer, SQInteger size) override;
    SQInteger Write(const void* buffer, SQInteger size) override;
    bool Flush() override;
    SQInteger Tell() override;
    SQInteger Length() override;
    bool Seek(SQInteger offset, Origin origin) override;
    bool AtEnd() override;

    // Closes an owned file; a borrowed one (stdout, a host's FILE*) is only let go.
    void Close();
    FILE* Handle() const { return m_file; }

private:
    FILE* m_file;
    bool m_owns;
    // The direction of the last transfer. stdio needs a flush or seek between a write and a read
    // on the same stream, and only a pending write may be flushed (flushing input discards it).
    enum class Direction
    {
        None,
        Reading,
        Writing
    };
    Direction m_direction = Direction::None;
};

} // namespace SquirrelStd
