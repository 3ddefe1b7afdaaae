// Reads little-endian numbers and length-prefixed strings; every read is checked against the data.
#pragma once

#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <string>

namespace Zenthic3D
{
class CBinaryReader
{
public:
    explicit CBinaryReader(Stream* stream);

    bool ReadUInt8(uint8_t& value) { return ReadRaw(value); }
    bool ReadInt8(int8_t& value) { return ReadRaw(value); }
    bool ReadBoolean(bool& value);
    bool ReadUInt16(uint16_t& value) { return ReadRaw(value); }
    bool ReadInt16(int16_t& value) { return ReadRaw(value); }
    bool ReadUInt32(uint32_t& value) { return ReadRaw(value); }
    bool ReadInt32(int32_t& value) { return ReadRaw(value); }
    bool ReadUInt64(uint64_t& value) { return ReadRaw(value); }
    bool ReadInt64(int64_t& value) { return ReadRaw(value); }
    bool ReadSingle(float& value) { return ReadRaw(value); }
    bool ReadDouble(double& value) { return ReadRaw(value); }
    bool ReadVector3D(float vector[3]) { return m_pStream->Read(vector, 12) == 12; }
    bool ReadBytes(void* buffer, size_t length) { return m_pStream->Read(buffer, length) == length; }

    // A 7-bit-group count of at most five bytes; false when the data ends or the fifth byte continues.
    bool ReadCount(uint32_t& count);
    // A NUL-terminated copy the caller frees with free(); null when the string is malformed or cut short.
    char* ReadString(size_t* length = nullptr);
    bool ReadString(std::string& text);
    // Bytes left between the position and the end of the stream.
    int64_t GetRemaining();

    Stream* GetStream() const { return m_pStream.Get(); }

private:
    template <class T> bool ReadRaw(T& value)
    {
        return m_pStream->Read(&value, sizeof(value)) == sizeof(value);
    }

    Strong<Stream> m_pStream;
};
} // namespace Zenthic3D
