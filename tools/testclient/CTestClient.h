// One game client over the real transport: connects like the game does, keeps everything the server sends
// as decoded records in arrival order, and sends the client's control packets.
#pragma once

#include <testclient/CClientWorld.h>
#include <testclient/ClientPackets.h>
#include <testclient/ServerRecords.h>

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Zenthic3D
{
class CTestClient
{
public:
    using Predicate = std::function<bool(const tServerRecord&)>;
    using WorldPredicate = std::function<bool(const CClientWorld&)>;

    // Sends from `localAddress` (a loopback address other than 127.0.0.1, say) when given.
    explicit CTestClient(const char* localAddress = nullptr);
    // Leaves at once without waiting for the server's acknowledgement.
    ~CTestClient();
    CTestClient(const CTestClient&) = delete;
    CTestClient& operator=(const CTestClient&) = delete;

    // Opens the transport connection and, once it stands, sends the connect request. False when the
    // host cannot be resolved or the transport connection is not made within the time-out.
    bool Connect(const std::string& host, uint16_t port, const std::string& name,
                 const tConnectOptions& options = {}, uint32_t timeoutMs = 5000);
    // Services the transport for `timeoutMs`, decoding every received packet; the number of new records.
    size_t Service(uint32_t timeoutMs);
    // Services until a record at or after `from` satisfies `predicate`; null when the time runs out.
    // Records keep their address until they are cleared.
    const tServerRecord* WaitFor(const Predicate& predicate, uint32_t timeoutMs, size_t from = 0);
    template <class T> const T* WaitFor(uint32_t timeoutMs, size_t from = 0)
    {
        const tServerRecord* record =
            WaitFor([](const tServerRecord& candidate) { return candidate.Is<T>(); }, timeoutMs, from);
        return record ? record->Get<T>() : nullptr;
    }
    // Services until `predicate` holds for the world (at once when it already does); false on time-out.
    bool WaitForWorld(const WorldPredicate& predicate, uint32_t timeoutMs);
    bool WaitForElement(int32_t networkId, uint32_t timeoutMs);
    bool WaitForElementGone(int32_t networkId, uint32_t timeoutMs);
    // Services until the server has ended the connection; its reason, or nothing on time-out.
    std::optional<uint32_t> WaitForDisconnect(uint32_t timeoutMs);

    bool Ready();
    bool Chat(std::string_view text);
    bool Command(std::string_view name, std::string_view parameters);
    bool NetworkEvent(std::string_view name, const CArgumentArray& arguments);
    bool KeyEvent(bool down, int32_t scanCode, int32_t keyCode, uint16_t modifiers, int32_t repeat);
    bool ElementsEnabled(bool enabled);
    bool Leave(std::optional<uint32_t> reason = std::nullopt);
    bool FileDigests(const std::vector<std::array<uint32_t, 4>>& digests);
    // Sent reliably on channel 0, unlike the game's sync, so that a test knows it arrived.
    bool Sync(const std::vector<tElementRecord>& records);
    // Reports the elements as deleted here, and so they leave the client's world.
    bool ElementsDeleted(const std::vector<int32_t>& ids);
    bool ClaimSyncer(int32_t networkId);
    // Game actions of the elements this client simulates (ClientPackets has their layouts).
    bool EnterVehicle(int32_t pedId, int32_t vehicleId, uint8_t action = tPedVehicleAction::ACTION_ENTER);
    bool ExitVehicle(int32_t pedId);
    bool PedWasted(int32_t pedId, int32_t otherId, uint8_t valueA, uint8_t valueB);
    bool VehicleEngine(int32_t vehicleId, bool on);
    bool VehicleRelaySwitch(int32_t vehicleId, bool on);
    bool PickupCollected(int32_t pickupId, int32_t pedId);
    template <class TRecord> bool PedAction(const TRecord& record)
    {
        return Send(ClientPackets::PedAction(record));
    }
    // Hands an element made here to the server, which answers with packet 112.
    bool CreateLocalVehicle(int32_t reference, uint64_t token, std::string_view elementData);
    bool CreateLocalPed(int32_t reference, uint64_t token, std::string_view elementData);
    // Frames `payload` with `type` and sends it unchecked.
    bool SendRaw(uint32_t type, std::string_view payload);
    // Ends the connection gracefully, waiting up to `timeoutMs` for the server to acknowledge it.
    void Disconnect(uint32_t timeoutMs = 1000);

    bool IsConnected() const { return m_pPeer != nullptr; }
    // Set once the server has ended the connection (or it timed out, with reason 0).
    std::optional<uint32_t> GetDisconnectReason() const { return m_DisconnectReason; }
    const std::deque<tServerRecord>& GetRecords() const { return m_Records; }
    void ClearRecords() { m_Records.clear(); }
    // Follows the received packets whether or not their records are cleared; a new connection starts empty.
    const CClientWorld& GetWorld() const { return m_World; }
    uint64_t GetPacketsSent() const { return m_PacketsSent; }
    uint64_t GetPacketsReceived() const { return m_PacketsReceived; }

private:
    bool Send(const ClientPackets::PacketRef& packet);
    // Waits up to `timeoutMs` for the first event, then takes every event already there.
    void Pump(uint32_t timeoutMs);
    void HandleEvent(ENetEvent& event);
    void Receive(const ENetPacket& packet);

    ENetHost* m_pHost = nullptr;
    ENetPeer* m_pPeer = nullptr;
    bool m_bLeaving = false;
    tConnectOptions m_Options;
    std::optional<uint32_t> m_DisconnectReason;
    std::deque<tServerRecord> m_Records;
    CClientWorld m_World;
    uint64_t m_PacketsSent = 0;
    uint64_t m_PacketsReceived = 0;
};
} // namespace Zenthic3D
