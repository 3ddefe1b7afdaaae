// Turns the transport's raw callbacks into typed calls: unframed packets, connects and disconnects.
#pragma once

#include <Network/CNetEvents.h>
#include <Network/NetTypes.h>

namespace Zenthic3D
{
class CNetSystem;
class Stream;

class CNetCompatibilityShim : public CNetEvents
{
public:
    void DisconnectEvent(void* peer, uint32_t reason) override;
    void LocalDisconnectEvent(uint32_t reason) override;
    void ConnectEvent(void* peer) override;
    // Drops packets shorter than the frame or with a wrong magic word.
    void PacketEvent(void* peer, size_t length, const void* data) override;

    // The payload stream borrows the received bytes: it must not be kept.
    virtual void ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload);
    virtual bool OnPlayerConnect(void* peer);
    virtual void OnPlayerDisconnect(void* peer, uint32_t reason);
    virtual void OnFinishConnecting();

    void SetNetSystem(CNetSystem* netSystem) { m_pNetSystem = netSystem; }
    CNetSystem* GetNetSystem() const { return m_pNetSystem; }

private:
    CNetSystem* m_pNetSystem = nullptr;
};
} // namespace Zenthic3D
