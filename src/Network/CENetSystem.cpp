/*
 * Runs the server's ENet host and hands its events to the events receiver. StartHost creates the
 * host and installs the intercept hook, and Update dispatches events. While no network thread
 * exists, Update services the host itself and sends go straight to ENet under m_HostLock. In
 * multithreaded mode the first connect starts a thread that services the host, queues sends under
 * m_OutgoingLock and queues received events under m_IncomingLock for Update to dispatch, so
 * connect, disconnect and packet callbacks run on the main thread. The thread stops when the last
 * peer leaves, and the intercept hook's ReceiveDatagram runs on whichever thread is servicing.
 */
#include <Network/CENetSocket.h>
#include <Network/CENetSystem.h>
#include <Network/CNetEvents.h>
#include <Network/Packet.h>

#include <cstring>
#include <mutex>
#include <unistd.h>

namespace Zenthic3D
{
// Set by the constructor and again by every Service, and cleared by the destructor only while it
// still points at that system.
CENetSystem* g_pENet = nullptr;

namespace
{
// Microseconds slept between the network thread's service rounds (5 ms), which is also about how
// long StopNetworkThread's join may wait.
constexpr useconds_t THREAD_PAUSE = 5000;
// Returned by GetLastPing for a null peer.
constexpr uint32_t NO_PING = 0xFFFFFFFF;
// Service calls that end without an event while the socket still holds datagrams, per round. Each costs
// at least one datagram, so a round drains far more than the socket's receive buffer can hold of junk.
constexpr unsigned MAX_DRAINING_SERVICES = 1024;

// Zero timeout, so this only polls; true only when the wait succeeded and reported data to
// receive.
bool IsReadable(ENetSocket socket)
{
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    return enet_socket_wait(socket, &condition, 0) == 0 && (condition & ENET_SOCKET_WAIT_RECEIVE) != 0;
}
} // namespace

CENetSystem::CENetSystem()
{
    g_pENet = this;
}

// The thread is stopped first so nothing else touches the host. Received events that were never
// dispatched still own their packets and are freed here, as are any sends still queued.
CENetSystem::~CENetSystem()
{
    StopNetworkThread();
    std::lock_guard<CLockable> host(m_HostLock);
    if (m_pHost)
        ProcessPendingPackets();
    // Only ProcessEvent destroys a received packet, so events that never reached it must release
    // theirs here.
    for (ENetEvent& event : m_Incoming)
    {
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
    }
    m_Incoming.clear();
    for (tOutgoing& outgoing : m_Outgoing)
        enet_packet_destroy(outgoing.m_pPacket);
    m_Outgoing.clear();
    if (m_pHost)
    {
        for (size_t i = 0; i < m_pHost->peerCount; ++i)
            enet_peer_reset(&m_pHost->peers[i]);
        enet_host_destroy(m_pHost);
        m_pHost = nullptr;
    }
    // Another system may have taken the global since, through Service; that one is left in place.
    if (g_pENet == this)
        g_pENet = nullptr;
}

// Stopping the thread leaves main-thread Service as the only caller of the hook, and the lock
// waits out a hook in progress. Clearing m_bMultithreaded keeps a later connect from starting the
// thread again.
void CENetSystem::StopEvents()
{
    StopNetworkThread();
    // The intercept hook reads the receiver under the host lock.
    std::lock_guard<CLockable> host(m_HostLock);
    m_pEvents = nullptr;
    m_bMultithreaded = false;
}

bool CENetSystem::StartHost(const char* bindAddress, uint16_t port)
{
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    // A name that fails to resolve returns false before any host exists; a null or empty name
    // keeps ENET_HOST_ANY.
    if (bindAddress && *bindAddress && enet_address_set_host(&address, bindAddress) != 0)
        return false;
    std::lock_guard<CLockable> host(m_HostLock);
    m_pHost = enet_host_create(&address, MAX_PEERS, MAX_CHANNELS, 0, 0);
    if (!m_pHost)
        return false;
    // Clients compress with the range coder too.
    enet_host_compress_with_range_coder(m_pHost);
    // Applies a per-address limit set before the host existed; SetMaxPeersPerAddress updates it
    // later.
    m_pHost->duplicatePeers = m_MaxPeersPerAddress;
    m_pHost->intercept = InterceptCB;
    m_State = CONNECTION_HOSTING;
    return true;
}

void CENetSystem::SetMaxPeersPerAddress(size_t count)
{
    std::lock_guard<CLockable> host(m_HostLock);
    m_MaxPeersPerAddress = count;
    if (m_pHost)
        m_pHost->duplicatePeers = count;
}

bool CENetSystem::Connect(const char*, uint16_t)
{
    // A server never connects out through its game transport.
    return false;
}

void CENetSystem::Disconnect(void* peer, uint32_t reason)
{
    std::lock_guard<CLockable> host(m_HostLock);
    if (!m_pHost || !peer)
        return;
    auto* enetPeer = static_cast<ENetPeer*>(peer);
    // A peer that never acknowledges would otherwise hold its slot for ENet's full time-out.
    enet_peer_timeout(enetPeer, 0, DISCONNECT_TIMEOUT_MS, DISCONNECT_TIMEOUT_MS);
    enet_peer_disconnect(enetPeer, reason);
}

bool CENetSystem::SendPacket(void* peer, Packet* packet, ePacketPriority priority, ePacketFlags flags,
                             uint8_t channel)
{
    if (!m_pHost)
        return false;
    // ENet copies the bytes, so the caller's Packet may go once this returns. Only the reliable
    // and unsequenced bits are passed on, as ENet packet flags.
    ENetPacket* enetPacket = enet_packet_create(packet->GetData(), static_cast<size_t>(packet->GetLength()),
                                                flags & (PACKET_RELIABLE | PACKET_UNSEQUENCED));
    if (!enetPacket)
        return false;
    tOutgoing outgoing{priority, flags, channel, static_cast<ENetPeer*>(peer), enetPacket};
    // While the thread exists only it touches the host: the send is queued and signalled, then
    // delivered at the start of its next Service.
    if (m_pThread)
    {
        std::lock_guard<CLockable> queue(m_OutgoingLock);
        m_Outgoing.push_back(outgoing);
        m_OutgoingSignal.Signal();
        return true;
    }
    std::lock_guard<CLockable> host(m_HostLock);
    Deliver(outgoing);
    return true;
}

bool CENetSystem::SendHostPacket(Packet* packet, ePacketPriority priority, ePacketFlags flags,
                                 uint8_t channel)
{
    // A null peer with the broadcast flag reaches every connected peer through Deliver.
    return SendPacket(nullptr, packet, priority, static_cast<ePacketFlags>(flags | PACKET_BROADCAST),
                      channel);
}

bool CENetSystem::SendEveryonePacket(Packet* packet, ePacketPriority priority, ePacketFlags flags,
                                     uint8_t channel)
{
    return SendHostPacket(packet, priority, flags, channel);
}

// Runs under the host lock. For a broadcast, one packet is shared by every connected peer, and
// ENet counts each send as a reference: with three connected peers the count becomes 3 and ENet
// frees the packet after the last send.
void CENetSystem::Deliver(const tOutgoing& outgoing)
{
    ENetPacket* packet = outgoing.m_pPacket;
    if (outgoing.m_Flags & PACKET_BROADCAST)
    {
        for (size_t i = 0; i < m_pHost->peerCount; ++i)
        {
            ENetPeer* peer = &m_pHost->peers[i];
            if (peer->state == ENET_PEER_STATE_CONNECTED)
                enet_peer_send(peer, outgoing.m_Channel, packet);
        }
    }
    else if (outgoing.m_pPeer)
        enet_peer_send(outgoing.m_pPeer, outgoing.m_Channel, packet);
    // Refused everywhere (no peer, a channel beyond the peer's): nobody holds it.
    if (packet->referenceCount == 0)
        enet_packet_destroy(packet);
}

// The signal test skips the queue lock when nothing was queued. Swapping keeps delivery outside
// the queue lock, so senders on other threads are never held up by ENet.
void CENetSystem::ProcessPendingPackets()
{
    if (!m_OutgoingSignal.Test())
        return;
    std::vector<tOutgoing> outgoing;
    {
        std::lock_guard<CLockable> queue(m_OutgoingLock);
        outgoing.swap(m_Outgoing);
        m_OutgoingSignal.Reset();
    }
    for (const tOutgoing& record : outgoing)
        Deliver(record);
}

template <class Handle> void CENetSystem::PollEvents(Handle&& handle)
{
    ENetEvent event;
    unsigned draining = 0;
    for (;;)
    {
        // check_events hands out events ENet has already received without touching the socket, and
        // service with a zero timeout then sends and receives once without blocking.
        int result = enet_host_check_events(m_pHost, &event);
        if (result <= 0)
            result = enet_host_service(m_pHost, &event, 0);
        if (result > 0)
        {
            // A handler returning false ends polling and leaves any later events in ENet for the
            // next caller.
            if (!handle(event))
                return;
            continue;
        }
        // ENet stops receiving at an empty datagram (read as "no more data") and at one too big for its
        // buffer (an error), though more may wait behind it: ask again while the socket has data.
        if (++draining > MAX_DRAINING_SERVICES || !IsReadable(m_pHost->socket))
            return;
    }
}

void CENetSystem::Update()
{
    // The queue is swapped out under its lock and dispatched outside it, so callbacks can send or
    // disconnect without holding m_IncomingLock.
    if (m_IncomingSignal.Test())
    {
        std::vector<ENetEvent> incoming;
        {
            std::lock_guard<CLockable> queue(m_IncomingLock);
            incoming.swap(m_Incoming);
            m_IncomingSignal.Reset();
        }
        for (ENetEvent& event : incoming)
            ProcessEvent(event);
    }
    if (m_pThread)
        return;
    // A connect may start the network thread, which then takes the servicing over.
    Service(
        [this](ENetEvent& event)
        {
            ProcessEvent(event);
            // Once a connect has started the thread, polling stops here and the thread takes the
            // remaining events.
            return !m_pThread;
        });
}

template <class Handle> void CENetSystem::Service(Handle&& handle)
{
    // Set on every pass, so the intercept hook reaches the system that is servicing.
    g_pENet = this;
    // Held for the whole pass, covering the hook's read of m_pEvents and every ENet call.
    std::lock_guard<CLockable> host(m_HostLock);
    if (!m_pHost)
        return;
    ProcessPendingPackets();
    PollEvents(std::forward<Handle>(handle));
}

void CENetSystem::ProcessEvent(ENetEvent& event)
{
    switch (event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
        ++m_ConnectedPeers;
        // Peer data is cleared on connect; the thread's handler does the same.
        event.peer->data = nullptr;
        if (m_pEvents)
            m_pEvents->ConnectEvent(event.peer);
        if (m_bMultithreaded && !m_pThread)
            InitNetworkThread();
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        // The count stops at zero, so a disconnect with no counted connect cannot wrap it. When it
        // reaches zero the thread stops and Update services the host again.
        if (m_ConnectedPeers > 0)
            --m_ConnectedPeers;
        if (m_ConnectedPeers == 0 && m_pThread)
            StopNetworkThread();
        if (m_pEvents)
            m_pEvents->DisconnectEvent(event.peer, event.data);
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (m_pEvents)
            m_pEvents->PacketEvent(event.peer, event.packet->dataLength, event.packet->data);
        // The packet goes right after the callback, so the receiver must copy any bytes it keeps.
        enet_packet_destroy(event.packet);
        break;
    default:
        break;
    }
}

bool CENetSystem::InitNetworkThread()
{
    if (m_pThread)
        return true;
    // Stored only after it started, so a failed start leaves servicing on the main thread.
    auto thread = std::make_unique<CThreadCB>("NetworkThread", NetworkThread, this);
    if (!thread->Start())
        return false;
    m_pThread = std::move(thread);
    return true;
}

void CENetSystem::StopNetworkThread()
{
    if (!m_pThread)
        return;
    m_StopThread.Signal();
    m_pThread->Join();
    m_pThread.reset();
    // Reset after the join, so a later thread does not see the old stop signal and exit at once.
    m_StopThread.Reset();
}

int CENetSystem::NetworkThread(CThreadCB*, void* userData)
{
    auto* system = static_cast<CENetSystem*>(userData);
    while (!system->m_StopThread.Test())
    {
        system->ServiceFromThread();
        usleep(THREAD_PAUSE);
    }
    return 0;
}

void CENetSystem::ServiceFromThread()
{
    // Callbacks run on the main thread: the events wait in the queue for its next Update.
    Service(
        [this](ENetEvent& event)
        {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                event.peer->data = nullptr;
            if (event.type == ENET_EVENT_TYPE_CONNECT || event.type == ENET_EVENT_TYPE_DISCONNECT ||
                event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                std::lock_guard<CLockable> queue(m_IncomingLock);
                m_Incoming.push_back(event);
                m_IncomingSignal.Signal();
            }
            // Always true: the thread keeps polling until ENet has nothing left.
            return true;
        });
}

bool CENetSystem::GetIPAddress(void* peer, CIPAddress& address)
{
    // A null peer leaves the default address and still returns true.
    address = CIPAddress();
    if (!peer)
        return true;
    const ENetAddress& enetAddress = static_cast<ENetPeer*>(peer)->address;
    // ENet keeps the host in network byte order and the port in host byte order; both are copied
    // as stored.
    memcpy(address.m_IPv4, &enetAddress.host, sizeof(address.m_IPv4));
    address.m_Port = enetAddress.port;
    return true;
}

uint32_t CENetSystem::GetLastPing(void* peer)
{
    if (!peer)
        return NO_PING;
    std::lock_guard<CLockable> host(m_HostLock);
    return static_cast<ENetPeer*>(peer)->roundTripTime;
}

// ENet calls this for each received datagram before parsing it: 1 means the datagram was consumed,
// and 0 lets ENet handle it. Only datagrams whose first two bytes are both 0xFF go to the
// receiver, which can answer through a socket wrapping this host.
int ENET_CALLBACK CENetSystem::InterceptCB(ENetHost* host, ENetEvent*)
{
    CENetSystem* system = g_pENet;
    if (!system || !system->m_pEvents || host->receivedDataLength < 2 || host->receivedData[0] != 0xFF ||
        host->receivedData[1] != 0xFF)
        return 0;
    CENetSocket socket(host);
    return system->m_pEvents->ReceiveDatagram(&socket) ? 1 : 0;
}
} // namespace Zenthic3D
