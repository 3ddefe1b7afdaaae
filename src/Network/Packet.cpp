#include "Packet.h"

#include <Engine/CBinaryWriter.h>

Packet::Packet(uint32_t packetType)
{
    Zenthic3D::CBinaryWriter writer(this);
    writer.WriteUInt32(PACKET_MAGIC);
    writer.WriteUInt32(packetType);
}
