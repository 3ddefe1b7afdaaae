// An outgoing game packet under construction: the frame is written at once, the payload appended.
// The whole content (GetData, GetLength) is what is sent.
#pragma once

#include <Network/NetTypes.h>

#include <Engine/CUnlimitedStream.h>

namespace Zenthic3D
{
class Packet : public CUnlimitedStream
{
public:
    explicit Packet(uint32_t packetType);
};
} // namespace Zenthic3D
