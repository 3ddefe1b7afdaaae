/*
 * Writes the magic word, then the packet type, into each new packet's stream.
 */
#include <Network/Packet.h>

#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
Packet::Packet(uint32_t packetType)
{
    CBinaryWriter writer(this);
    writer.WriteUInt32(PACKET_MAGIC);
    writer.WriteUInt32(packetType);
}
} // namespace Zenthic3D
