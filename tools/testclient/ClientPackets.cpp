#include "ClientPackets.h"

#include <Network/GamePacketTypes.h>

#include <Engine/CBinaryWriter.h>

using namespace Zenthic3D;

namespace ClientPackets
{
namespace
{
// A u32 length and the bytes, the layout of the client's chat and command texts.
void WriteLongText(CBinaryWriter& writer, std::string_view text)
{
    writer.WriteUInt32(static_cast<uint32_t>(text.size()));
    writer.WriteBytes(text.data(), text.size());
}
} // namespace

PacketRef Connect(std::string_view name, const tConnectOptions& options)
{
    PacketRef packet(new Packet(GAME_PACKET_CONNECT));
    CBinaryWriter writer(packet.Get());
    writer.WriteUInt32(options.m_Protocol);
    for (uint32_t part : options.m_Version)
        writer.WriteUInt32(part);
    writer.WriteString(options.m_Password);
    writer.WriteUInt16(static_cast<uint16_t>(name.size()));
    writer.WriteBytes(name.data(), name.size());
    writer.WriteUInt8(options.m_Game);
    return packet;
}

PacketRef Ready()
{
    return PacketRef(new Packet(GAME_PACKET_READY));
}

PacketRef Chat(std::string_view text)
{
    PacketRef packet(new Packet(GAME_PACKET_CHAT));
    CBinaryWriter writer(packet.Get());
    WriteLongText(writer, text);
    return packet;
}

PacketRef Command(std::string_view name, std::string_view parameters)
{
    PacketRef packet(new Packet(GAME_PACKET_COMMAND));
    CBinaryWriter writer(packet.Get());
    WriteLongText(writer, name);
    WriteLongText(writer, parameters);
    return packet;
}

PacketRef NetworkEvent(std::string_view name, const CArgumentArray& arguments)
{
    PacketRef packet(new Packet(GAME_PACKET_NETWORK_EVENT));
    CBinaryWriter(packet.Get()).WriteString(name);
    if (!arguments.Write(packet.Get()))
        return PacketRef();
    return packet;
}

PacketRef KeyEvent(const tKeyEvent& event)
{
    PacketRef packet(new Packet(GAME_PACKET_KEY_EVENT));
    CBinaryWriter writer(packet.Get());
    writer.WriteUInt8(event.m_bDown ? 1 : 0);
    writer.WriteInt32(event.m_ScanCode);
    writer.WriteInt32(event.m_KeyCode);
    writer.WriteUInt16(event.m_Modifiers);
    writer.WriteInt32(event.m_Repeat);
    return packet;
}

PacketRef ElementsEnabled(bool enabled)
{
    PacketRef packet(new Packet(GAME_PACKET_ELEMENTS_ENABLED));
    CBinaryWriter(packet.Get()).WriteBoolean(enabled);
    return packet;
}

PacketRef Leave(std::optional<uint32_t> reason)
{
    PacketRef packet(new Packet(GAME_PACKET_LEAVE));
    if (reason)
        CBinaryWriter(packet.Get()).WriteUInt32(*reason);
    return packet;
}

PacketRef FileDigests(const std::vector<std::array<uint32_t, 4>>& digests)
{
    PacketRef packet(new Packet(GAME_PACKET_FILE_VERIFICATION));
    CBinaryWriter writer(packet.Get());
    writer.WriteUInt32(static_cast<uint32_t>(digests.size()));
    for (const std::array<uint32_t, 4>& digest : digests)
    {
        for (uint32_t word : digest)
            writer.WriteUInt32(word);
    }
    return packet;
}

PacketRef Raw(uint32_t type, std::string_view payload)
{
    PacketRef packet(new Packet(type));
    packet->Write(payload.data(), payload.size());
    return packet;
}
} // namespace ClientPackets
