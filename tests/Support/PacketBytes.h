// Builds expected packet bytes by hand, little-endian, independently of the engine's writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class CPacketBytes
{
public:
    // Bytes that go inside a packet, such as an element record.
    CPacketBytes() = default;
    // Starts with the frame of `type`.
    explicit CPacketBytes(uint32_t type) { U32(0x54523402).U32(type); }

    CPacketBytes& U8(uint8_t value)
    {
        m_Bytes.push_back(static_cast<char>(value));
        return *this;
    }
    CPacketBytes& U16(uint16_t value) { return U8(value & 0xFF).U8(value >> 8); }
    CPacketBytes& U32(uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
    CPacketBytes& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    CPacketBytes& I64(int64_t value)
    {
        auto bits = static_cast<uint64_t>(value);
        return U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
    }
    CPacketBytes& F32(float value)
    {
        uint32_t bits;
        memcpy(&bits, &value, sizeof(bits));
        return U32(bits);
    }
    CPacketBytes& Vec(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    // Sixteen floats, row by row.
    CPacketBytes& Matrix(const float (&rows)[16])
    {
        for (float value : rows)
            F32(value);
        return *this;
    }
    CPacketBytes& Fill(size_t count, uint8_t value)
    {
        m_Bytes.append(count, static_cast<char>(value));
        return *this;
    }
    CPacketBytes& Bytes(std::string_view bytes)
    {
        m_Bytes.append(bytes);
        return *this;
    }
    // A string of fewer than 128 bytes: one length byte, then the text.
    CPacketBytes& Str(std::string_view text) { return U8(static_cast<uint8_t>(text.size())).Bytes(text); }

    // A 16-bit length, then the bytes: one record of an element batch.
    CPacketBytes& Record(std::string_view bytes)
    {
        return U16(static_cast<uint16_t>(bytes.size())).Bytes(bytes);
    }

    // The generic create data of an element without syncer, parent, name or data, in dimension 0.
    CPacketBytes& PlainCreate() { return I32(-1).I32(-1).I32(0).Str("").U16(0); }

    const std::string& Get() const { return m_Bytes; }
    operator const std::string&() const { return m_Bytes; }
    // The bytes after the 8-byte frame.
    std::string Payload() const { return m_Bytes.substr(8); }

private:
    std::string m_Bytes;
};
