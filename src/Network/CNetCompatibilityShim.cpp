/*
 * Forwards the transport's callbacks to overridable hooks. Connects and disconnects pass straight
 * through, and a local disconnect is reported with no peer. Each packet must carry the magic word
 * and a type before the rest reaches ProcessPacket. The base hooks do nothing, and OnPlayerConnect
 * accepts.
 */
#include <Network/CNetCompatibilityShim.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
void CNetCompatibilityShim::DisconnectEvent(void* peer, uint32_t reason)
{
    OnPlayerDisconnect(peer, reason);
}

void CNetCompatibilityShim::LocalDisconnectEvent(uint32_t reason)
{
    OnPlayerDisconnect(nullptr, reason);
}

void CNetCompatibilityShim::ConnectEvent(void* peer)
{
    OnPlayerConnect(peer);
}

void CNetCompatibilityShim::PacketEvent(void* peer, size_t length, const void* data)
{
    Strong<CMemoryStream> stream(new CMemoryStream(data, length));
    CBinaryReader reader(stream.Get());
    uint32_t magic = 0, packetType = 0;
    if (!reader.ReadUInt32(magic) || magic != PACKET_MAGIC || !reader.ReadUInt32(packetType))
        return;
    // The stream is already past the two words read above, so ProcessPacket reads from the
    // packet's body.
    ProcessPacket(tPeerInfo{peer, 0}, packetType, stream.Get());
}

void CNetCompatibilityShim::ProcessPacket(const tPeerInfo&, uint32_t, Stream*) {}

bool CNetCompatibilityShim::OnPlayerConnect(void*)
{
    return true;
}

void CNetCompatibilityShim::OnPlayerDisconnect(void*, uint32_t) {}

void CNetCompatibilityShim::OnFinishConnecting() {}
} // namespace Zenthic3D
