// The game transport over ENet: one UDP host for every client, polled once per frame on the main
// thread or, in multithreaded mode while peers are connected, by a network thread whose received
// events the main thread dispatches.
#pragma once

#include <Network/CNetSystem.h>

#include <Engine/CLockable.h>
#include <Engine/Signalable.h>
#include <Engine/Thread.h>

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zenthic3D
{
class CNetEvents;

class CENetSystem : public CNetSystem
{
public:
    enum eConnectionState
    {
        CONNECTION_IDLE = 0,
        CONNECTION_HOSTING = 6,
    };

    static constexpr size_t MAX_PEERS = 4095;
    static constexpr size_t MAX_CHANNELS = 255;
    // How long a peer the server asks to go may leave that unacknowledged before its slot is freed.
    static constexpr uint32_t DISCONNECT_TIMEOUT_MS = 3000;

    CENetSystem();
    // Peers are reset without a disconnect, so clients notice by time-out.
    ~CENetSystem() override;
    CENetSystem(const CENetSystem&) = delete;
    CENetSystem& operator=(const CENetSystem&) = delete;

    // Binds to `bindAddress` (a host name or a dotted IPv4 address; any address when empty) and `port`.
    bool StartHost(const char* bindAddress, uint16_t port);

    bool Connect(const char* host, uint16_t port) override;
    void Disconnect(void* peer, uint32_t reason) override;
    void Update() override;
    bool SendPacket(void* peer, Packet* packet, ePacketPriority priority, ePacketFlags flags,
                    uint8_t channel) override;
    bool SendHostPacket(Packet* packet, ePacketPriority priority, ePacketFlags flags,
                        uint8_t channel) override;
    bool SendEveryonePacket(Packet* packet, ePacketPriority priority, ePacketFlags flags,
                            uint8_t channel) override;
    bool GetIPAddress(void* peer, CIPAddress& address) override;
    uint32_t GetLastPing(void* peer) override;

    // Peers from one IP address, connecting or connected; further connects from it get no answer.
    void SetMaxPeersPerAddress(size_t count);
    void SetEvents(CNetEvents* events) { m_pEvents = events; }
    // Stops the network thread and lets go of the events receiver: once this returns no callback runs,
    // on any thread. The receiver's owner calls it before the receiver's parts go.
    void StopEvents();
    void SetMultithreaded(bool multithreaded) { m_bMultithreaded = multithreaded; }
    bool IsMultithreaded() const { return m_bMultithreaded; }
    bool HasNetworkThread() const { return m_pThread != nullptr; }
    eConnectionState GetConnectionState() const { return m_State; }
    ENetHost* GetHost() const { return m_pHost; }
    uint64_t GetConnectedPeers() const { return m_ConnectedPeers; }

private:
    struct tOutgoing
    {
        ePacketPriority m_Priority;
        ePacketFlags m_Flags;
        uint8_t m_Channel;
        ENetPeer* m_pPeer;
        ENetPacket* m_pPacket;
    };

    static int ENET_CALLBACK InterceptCB(ENetHost* host, ENetEvent* event);
    static int NetworkThread(CThreadCB* thread, void* userData);

    void Deliver(const tOutgoing& outgoing);
    void ProcessPendingPackets();
    // Obtains every event ENet has without waiting, reading on past datagrams that end ENet's receiving
    // early while the socket still has data (a bounded number of times per call).
    template <class Handle> void PollEvents(Handle&& handle);
    // Sends what is queued, then hands every event ENet has to `handle`, under the host lock.
    template <class Handle> void Service(Handle&& handle);
    void ProcessEvent(ENetEvent& event);
    bool InitNetworkThread();
    void StopNetworkThread();
    void ServiceFromThread();

    eConnectionState m_State = CONNECTION_IDLE;
    CNetEvents* m_pEvents = nullptr;
    ENetHost* m_pHost = nullptr;
    bool m_bMultithreaded = false;
    std::unique_ptr<Thread> m_pThread;
    Signalable m_StopThread;
    Signalable m_IncomingSignal;
    Signalable m_OutgoingSignal;
    CLockable m_IncomingLock;
    CLockable m_OutgoingLock;
    CLockable m_HostLock;
    std::vector<ENetEvent> m_Incoming;
    std::vector<tOutgoing> m_Outgoing;
    uint64_t m_ConnectedPeers = 0;
    size_t m_MaxPeersPerAddress = MAX_PEERS;
};

// The active transport, which ENet's intercept hook reaches.
extern CENetSystem* g_pENet;
} // namespace Zenthic3D
