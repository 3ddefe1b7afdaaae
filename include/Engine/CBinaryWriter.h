// Writes little-endian numbers and length-prefixed strings to a stream.
#pragma once

#include <Engine/Stream.h>

#include <cstring>
#include <string_view>

namespace Zenthic3D
{
class CBinaryWriter
{
public:
    explicit CBinaryWriter(Stream* stream) : m_pStream(stream) {}

    bool WriteUInt8(uint8_t value) { return WriteRaw(value); }
    bool WriteInt8(int8_t value) { return WriteRaw(value); }
    bool WriteBoolean(bool value) { return WriteRaw(static_cast<uint8_t>(value ? 1 : 0)); }
    bool WriteUInt16(uint16_t value) { return WriteRaw(value); }
    bool WriteInt16(int16_t value) { return WriteRaw(value); }
    bool WriteUInt32(uint32_t value) { return WriteRaw(value); }
    bool WriteInt32(int32_t value) { return WriteRaw(value); }
    bool WriteUInt64(uint64_t value) { return WriteRaw(value); }
    bool WriteInt64(int64_t value) { return WriteRaw(value); }
    bool WriteSingle(float value) { return WriteRaw(value); }
    bool WriteDouble(double value) { return WriteRaw(value); }
    bool WriteVector3D(const float vector[3]) { return m_pStream->Write(vector, 12) > 0; }
    bool WriteBytes(const void* data, size_t length) { return m_pStream->Write(data, length) == length; }

    // The 7-bit-group length prefix shared by strings, texts and counts.
    bool WriteCount(uint32_t count);
    // Length prefix then the bytes, no terminator; true when everything was written.
    bool WriteString(const char* text, size_t length);
    bool WriteString(std::string_view text) { return WriteString(text.data(), text.size()); }

    Stream* GetStream() const { return m_pStream; }

private:
    // The target is little-endian, so the in-memory form is the wire form.
    template <class T> bool WriteRaw(T value) { return m_pStream->Write(&value, sizeof(value)) > 0; }

    Stream* m_pStream;
};

// Number of bytes the 7-bit-group form of `count` takes.
size_t GetCountSize(uint32_t count);
} // namespace Zenthic3D
