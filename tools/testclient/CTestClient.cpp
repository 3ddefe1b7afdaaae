#include <testclient/CTestClient.h>

#include <testclient/CServerPacketParser.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace Zenthic3D
{
namespace
{
using Clock = std::chrono::steady_clock;

// The server opens 255 channels; a client that asks for fewer cannot receive on the higher ones.
constexpr size_t CHANNEL_COUNT = 255;

void InitialiseENet()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       enet_initialize();
                       std::atexit(enet_deinitialize);
                   });
}

uint32_t RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}
} // namespace

CTestClient::CTestClient(const char* localAddress)
{
    InitialiseENet();
    ENetAddress local{};
    // An address that cannot be used leaves no host: every connect then fails.
    if (localAddress && enet_address_set_host(&local, localAddress) != 0)
        return;
    m_pHost = enet_host_create(localAddress ? &local : nullptr, 1, CHANNEL_COUNT, 0, 0);
    // The server compresses with the range coder and expects its clients to.
    if (m_pHost)
        enet_host_compress_with_range_coder(m_pHost);
}

CTestClient::~CTestClient()
{
    if (m_pPeer)
        enet_peer_disconnect_now(m_pPeer, 0);
    if (m_pHost)
        enet_host_destroy(m_pHost);
}

bool CTestClient::Connect(const std::string& host, uint16_t port, const std::string& name,
                          const tConnectOptions& options, uint32_t timeoutMs)
{
    ENetAddress address{};
    if (!m_pHost || m_pPeer || enet_address_set_host(&address, host.c_str()) != 0)
        return false;
    address.port = port;
    ENetPeer* peer = enet_host_connect(m_pHost, &address, CHANNEL_COUNT, 0);
    if (!peer)
        return false;
    m_Options = options;
    m_DisconnectReason.reset();
    m_World.Clear();
    m_bLeaving = false;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ENetEvent event;
    while (enet_host_service(m_pHost, &event, RemainingMs(deadline)) > 0)
    {
        if (event.type == ENET_EVENT_TYPE_CONNECT)
        {
            m_pPeer = peer;
            return Send(ClientPackets::Connect(name, options));
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            return false;
    }
    enet_peer_reset(peer);
    return false;
}

size_t CTestClient::Service(uint32_t timeoutMs)
{
    size_t before = m_Records.size();
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do
    {
        Pump(RemainingMs(deadline));
    } while (Clock::now() < deadline);
    return m_Records.size() - before;
}

const tServerRecord* CTestClient::WaitFor(const Predicate& predicate, uint32_t timeoutMs, size_t from)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (size_t index = from;;)
    {
        for (; index < m_Records.size(); ++index)
        {
            if (predicate(m_Records[index]))
                return &m_Records[index];
        }
        if (Clock::now() >= deadline)
            return nullptr;
        Pump(RemainingMs(deadline));
    }
}

bool CTestClient::WaitForWorld(const WorldPredicate& predicate, uint32_t timeoutMs)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate(m_World))
    {
        if (Clock::now() >= deadline)
            return false;
        Pump(RemainingMs(deadline));
    }
    return true;
}

bool CTestClient::WaitForElement(int32_t networkId, uint32_t timeoutMs)
{
    return WaitForWorld([networkId](const CClientWorld& world) { return world.Has(networkId); }, timeoutMs);
}

bool CTestClient::WaitForElementGone(int32_t networkId, uint32_t timeoutMs)
{
    return WaitForWorld([networkId](const CClientWorld& world) { return !world.Has(networkId); }, timeoutMs);
}

std::optional<uint32_t> CTestClient::WaitForDisconnect(uint32_t timeoutMs)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_DisconnectReason && Clock::now() < deadline)
        Pump(RemainingMs(deadline));
    return m_DisconnectReason;
}

bool CTestClient::Ready()
{
    return Send(ClientPackets::Ready());
}

bool CTestClient::Chat(std::string_view text)
{
    return Send(ClientPackets::Chat(text));
}

bool CTestClient::Command(std::string_view name, std::string_view parameters)
{
    return Send(ClientPackets::Command(name, parameters));
}

bool CTestClient::NetworkEvent(std::string_view name, const CArgumentArray& arguments)
{
    return Send(ClientPackets::NetworkEvent(name, arguments));
}

bool CTestClient::KeyEvent(bool down, int32_t scanCode, int32_t keyCode, uint16_t modifiers, int32_t repeat)
{
    return Send(ClientPackets::KeyEvent({down, scanCode, keyCode, modifiers, repeat}));
}

bool CTestClient::ElementsEnabled(bool enabled)
{
    return Send(ClientPackets::ElementsEnabled(enabled));
}

bool CTestClient::Leave(std::optional<uint32_t> reason)
{
    return Send(ClientPackets::Leave(reason));
}

bool CTestClient::FileDigests(const std::vector<std::array<uint32_t, 4>>& digests)
{
    return Send(ClientPackets::FileDigests(digests));
}

bool CTestClient::Sync(const std::vector<tElementRecord>& records)
{
    return Send(ClientPackets::Sync(records));
}

bool CTestClient::ElementsDeleted(const std::vector<int32_t>& ids)
{
    if (!Send(ClientPackets::ElementsDeleted(ids)))
        return false;
    m_World.Remove(ids);
    return true;
}

bool CTestClient::ClaimSyncer(int32_t networkId)
{
    return Send(ClientPackets::SyncerClaim(networkId));
}

bool CTestClient::EnterVehicle(int32_t pedId, int32_t vehicleId, uint8_t action)
{
    return Send(ClientPackets::EnterVehicle(pedId, vehicleId, action));
}

bool CTestClient::ExitVehicle(int32_t pedId)
{
    return Send(ClientPackets::ExitVehicle(pedId));
}

bool CTestClient::PedWasted(int32_t pedId, int32_t otherId, uint8_t valueA, uint8_t valueB)
{
    return Send(ClientPackets::PedWasted(pedId, otherId, valueA, valueB));
}

bool CTestClient::VehicleEngine(int32_t vehicleId, bool on)
{
    return Send(ClientPackets::VehicleEngine(vehicleId, on));
}

bool CTestClient::VehicleRelaySwitch(int32_t vehicleId, bool on)
{
    return Send(ClientPackets::VehicleRelaySwitch(vehicleId, on));
}

bool CTestClient::PickupCollected(int32_t pickupId, int32_t pedId)
{
    return Send(ClientPackets::PickupCollected(pickupId, pedId));
}

bool CTestClient::CreateLocalVehicle(int32_t reference, uint64_t token, std::string_view elementData)
{
    return Send(ClientPackets::CreateLocalVehicle(reference, token, elementData));
}

bool CTestClient::CreateLocalPed(int32_t reference, uint64_t token, std::string_view elementData)
{
    return Send(ClientPackets::CreateLocalPed(reference, token, elementData));
}

bool CTestClient::SendRaw(uint32_t type, std::string_view payload)
{
    return Send(ClientPackets::Raw(type, payload));
}

void CTestClient::Disconnect(uint32_t timeoutMs)
{
    if (!m_pPeer)
        return;
    m_bLeaving = true;
    enet_peer_disconnect(m_pPeer, 0);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_pPeer && Clock::now() < deadline)
        Pump(RemainingMs(deadline));
    if (m_pPeer)
    {
        enet_peer_reset(m_pPeer);
        m_pPeer = nullptr;
    }
}

bool CTestClient::Send(const ClientPackets::PacketRef& packet)
{
    if (!m_pPeer || !packet)
        return false;
    ENetPacket* enetPacket = enet_packet_create(packet->GetData(), static_cast<size_t>(packet->GetLength()),
                                                ENET_PACKET_FLAG_RELIABLE);
    if (!enetPacket || enet_peer_send(m_pPeer, 0, enetPacket) != 0)
    {
        if (enetPacket)
            enet_packet_destroy(enetPacket);
        return false;
    }
    // Out at once: callers may not service the client again before the server should see it.
    enet_host_flush(m_pHost);
    ++m_PacketsSent;
    return true;
}

void CTestClient::Pump(uint32_t timeoutMs)
{
    ENetEvent event;
    if (enet_host_service(m_pHost, &event, timeoutMs) <= 0)
        return;
    do
    {
        HandleEvent(event);
    } while (m_pHost && enet_host_check_events(m_pHost, &event) > 0);
}

void CTestClient::HandleEvent(ENetEvent& event)
{
    switch (event.type)
    {
    case ENET_EVENT_TYPE_RECEIVE:
        Receive(*event.packet);
        enet_packet_destroy(event.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (!m_bLeaving)
        {
            m_DisconnectReason = event.data;
            m_Records.push_back({0, tDisconnected{event.data}});
        }
        m_pPeer = nullptr;
        break;
    default:
        break;
    }
}

void CTestClient::Receive(const ENetPacket& packet)
{
    ++m_PacketsReceived;
    m_Records.push_back(CServerPacketParser::Parse(packet.data, packet.dataLength));
    m_World.Apply(m_Records.back());
    const tFileVerificationRequest* request = m_Records.back().Get<tFileVerificationRequest>();
    // The game answers the verification request by itself; nothing else is accepted before the answer.
    if (request && m_Options.m_bAnswerVerification)
        FileDigests(m_Options.m_FileDigests);
}
} // namespace Zenthic3D
