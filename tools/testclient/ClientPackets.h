// Builders of the packets a game client sends; each returns the whole framed packet.
#pragma once

#include <Multiplayer/GamePackets.h>
#include <Network/Packet.h>

#include <Engine/CArgumentArray.h>
#include <Engine/Strong.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zenthic3D
{
struct tConnectOptions
{
    uint32_t m_Protocol = 29;
    // Most significant part first.
    std::array<uint32_t, 4> m_Version{1, 0, 0, 0};
    std::string m_Password;
    uint8_t m_Game = 1;
    // Whether the server's file verification request is answered on receipt, as the game does, with
    // these digests: one per requested file, in the request's order.
    bool m_bAnswerVerification = true;
    std::vector<std::array<uint32_t, 4>> m_FileDigests;
};

struct tKeyEvent
{
    bool m_bDown = false;
    int32_t m_ScanCode = 0;
    int32_t m_KeyCode = 0;
    uint16_t m_Modifiers = 0;
    int32_t m_Repeat = 0;
};

namespace ClientPackets
{
using PacketRef = Strong<Packet>;

// The name goes out with a 16-bit length and no terminator, whatever its size: refusing odd names is the
// server's job, and tests send them on purpose.
PacketRef Connect(std::string_view name, const tConnectOptions& options);
PacketRef Ready();
PacketRef Chat(std::string_view text);
PacketRef Command(std::string_view name, std::string_view parameters);
// Null when the arguments cannot be written.
PacketRef NetworkEvent(std::string_view name, const CArgumentArray& arguments);
PacketRef KeyEvent(const tKeyEvent& event);
PacketRef ElementsEnabled(bool enabled);
PacketRef Leave(std::optional<uint32_t> reason);
PacketRef FileDigests(const std::vector<std::array<uint32_t, 4>>& digests);
// The client's sync of the elements it simulates; null when a record is too long for its length field.
PacketRef Sync(const std::vector<tElementRecord>& records);
// The elements the client deleted by itself.
PacketRef ElementsDeleted(const std::vector<int32_t>& ids);
PacketRef SyncerClaim(int32_t networkId);
// Game actions of the elements the client simulates. The way in is action 2 or 3; the server relays it
// as it came.
PacketRef EnterVehicle(int32_t pedId, int32_t vehicleId, uint8_t action = tPedVehicleAction::ACTION_ENTER);
PacketRef ExitVehicle(int32_t pedId);
PacketRef PedWasted(int32_t pedId, int32_t otherId, uint8_t valueA, uint8_t valueB);
PacketRef VehicleEngine(int32_t vehicleId, bool on);
PacketRef VehicleRelaySwitch(int32_t vehicleId, bool on);
PacketRef PickupCollected(int32_t pickupId, int32_t pedId);
// The ped actions the server passes on to the other clients (packets 123 to 148), each as its record.
template <class TRecord> PacketRef PedAction(const TRecord& record)
{
    return NewGamePacket(record);
}
// An element the client made, handed to the server: `elementData` is its create data and then its sync
// data, as the server writes them.
PacketRef CreateLocalVehicle(int32_t reference, uint64_t token, std::string_view elementData);
PacketRef CreateLocalPed(int32_t reference, uint64_t token, std::string_view elementData);
PacketRef Raw(uint32_t type, std::string_view payload);
} // namespace ClientPackets
} // namespace Zenthic3D
