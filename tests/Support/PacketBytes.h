// Builds expected packet bytes by hand, little-endian, independently of the engine's writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class CPacketBytes
{
public:
    // Starts with the frame of `type`.
    explicit CPacketBytes(uint32_t type) { U32(0x54523402).U32(type); }
    // Bytes that go inside a packet, such as an element record.
    static CPacketBytes Unframed() { return CPacketBytes(); }

    CPacketBytes& U8(uint8_t value)
    {
        m_Bytes.push_back(static_cast<char>(value));
        return *this;
    }
    CPacketBytes& U16(uint16_t value) { return U8(value & 0xFF).U8(value >> 8); }
    CPacketBytes& U32(uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
    CPacketBytes& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    CPacketBytes& F32(float value)
    {
        uint32_t bits;
        memcpy(&bits, &value, sizeof(bits));
        return U32(bits);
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

    const std::string& Get() const { return m_Bytes; }
    // The bytes after the 8-byte frame.
    std::string Payload() const { return m_Bytes.substr(8); }

private:
    CPacketBytes() = default;

    std::string m_Bytes;
};
