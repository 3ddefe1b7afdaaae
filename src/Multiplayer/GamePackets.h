// The payload layouts of the game protocol's session, machine, chat, network-event and resource packets:
// one record per packet, read and written only here, by the server and by the test client alike.
// Records own plain copies of their fields; Read checks every length against the received bytes before
// it allocates, and leaves the fields it got through filled when it fails.
#pragma once

#include <Multiplayer/GamePacketTypes.h>
#include <Network/Packet.h>

#include <Engine/CArgument.h>
#include <Engine/CArgumentArray.h>
#include <Engine/Strong.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Zenthic3D
{
class Stream;

// One named value of a machine's data. An element reference read where no element table exists keeps
// only its network id and no value.
struct tDataEntry
{
    std::string m_Key;
    uint8_t m_Type = ARGUMENT_NIL;
    // Null for a removal and for an element reference that was read.
    Strong<CArgument> m_pValue;
    int32_t m_NetworkId = -1;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// A stored value as it travels: it shares the value; a null value is a removal.
tDataEntry MakeDataEntry(const char* key, const CArgument* value);

// How a machine is described to clients. The index travels in front of the record, not inside it.
struct tMachineRecord
{
    enum : uint8_t
    {
        FLAG_ADMINISTRATOR = 1,
        FLAG_CONSOLE = 2,
    };

    int32_t m_Index = -1;
    uint8_t m_Flags = 0;
    uint8_t m_Game = 0;
    int32_t m_Player = -1;
    std::string m_Name;
    std::vector<tDataEntry> m_Data;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Client to server.

struct tConnectRequest
{
    static constexpr uint32_t TYPE = GAME_PACKET_CONNECT;

    // How far a read got: the handshake judges a short request by the first field it lacks.
    enum eField : uint8_t
    {
        READ_NOTHING,
        READ_PROTOCOL,
        READ_VERSION,
        READ_PASSWORD,
        READ_NAME,
        READ_GAME,
    };

    uint32_t m_Protocol = 0;
    // Most significant part first.
    std::array<uint32_t, 4> m_Version{};
    std::string m_Password;
    // The bytes as sent, zero bytes included; the length goes out as a u16 whatever it is.
    std::string m_Name;
    uint8_t m_Game = 0;
    eField m_Read = READ_NOTHING;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tClientChat
{
    static constexpr uint32_t TYPE = GAME_PACKET_CHAT;

    std::string m_Text;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tClientCommand
{
    static constexpr uint32_t TYPE = GAME_PACKET_COMMAND;

    std::string m_Command;
    std::string m_Parameters;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tLeaveRequest
{
    static constexpr uint32_t TYPE = GAME_PACKET_LEAVE;

    // The reason is optional on the wire.
    std::optional<uint32_t> m_Reason;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tElementsEnabled
{
    static constexpr uint32_t TYPE = GAME_PACKET_ELEMENTS_ENABLED;

    bool m_bEnabled = false;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Server to client.

struct tSessionAccepted
{
    static constexpr uint32_t TYPE = GAME_PACKET_SESSION_ACCEPTED;

    int32_t m_MachineIndex = -1;
    uint16_t m_HttpPort = 0;
    std::string m_HttpUrl;
    uint16_t m_SyncInterval = 0;
    uint8_t m_Reserved = 0;
    uint8_t m_SyncMethod = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tConfigVars
{
    static constexpr uint32_t TYPE = GAME_PACKET_CONFIG_VARS;

    std::vector<std::pair<std::string, std::string>> m_Variables;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tGameMode
{
    static constexpr uint32_t TYPE = GAME_PACKET_GAME_MODE;

    std::string m_Text;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tServerName
{
    static constexpr uint32_t TYPE = GAME_PACKET_SERVER_NAME;

    std::string m_Text;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tSessionStart
{
    static constexpr uint32_t TYPE = GAME_PACKET_SESSION_START;

    uint16_t m_PlayerLimit = 0;
    std::vector<tMachineRecord> m_Machines;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tMachinesAdded
{
    static constexpr uint32_t TYPE = GAME_PACKET_MACHINE_ADDED;

    std::vector<tMachineRecord> m_Machines;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tChat
{
    static constexpr uint32_t TYPE = GAME_PACKET_CHAT;

    // ARGB, alpha in the most significant byte.
    uint32_t m_Colour = 0;
    std::string m_Text;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Both directions.
struct tNetworkEvent
{
    static constexpr uint32_t TYPE = GAME_PACKET_NETWORK_EVENT;

    std::string m_Name;
    Strong<CArgumentArray> m_pArguments;

    // The receiver reports a bad argument list by the event's name, so the two halves read apart.
    bool ReadName(Stream* stream);
    // Element references resolve through the manager; without one they read as nothing.
    bool ReadArguments(Stream* stream, CNetObjectMgr* elements = nullptr);
    bool Read(Stream* stream) { return ReadName(stream) && ReadArguments(stream); }
    bool Write(Stream* stream) const;
};

struct tClientScript
{
    uint8_t m_Kind = 0;
    std::string m_Path;
    std::string m_Content;
};

struct tClientFile
{
    std::string m_Path;
    std::string m_Hash;
    uint32_t m_Size = 0;
    uint32_t m_Checksum = 0;
};

// What a client needs of one running resource.
struct tResourceInfo
{
    std::string m_Name;
    std::vector<tClientScript> m_Scripts;
    std::vector<tClientFile> m_Files;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tResourcesStarted
{
    static constexpr uint32_t TYPE = GAME_PACKET_RESOURCES_STARTED;

    std::vector<tResourceInfo> m_Resources;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tResourceStopped
{
    static constexpr uint32_t TYPE = GAME_PACKET_RESOURCE_STOPPED;

    uint32_t m_Key = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// The files a joining client must show unchanged, by their paths in the game's folder.
struct tFileVerificationRequest
{
    static constexpr uint32_t TYPE = GAME_PACKET_FILE_VERIFICATION;

    std::vector<std::string> m_Paths;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// A client's answer to the request: one MD5 digest, as four words, per requested file.
struct tFileDigests
{
    static constexpr uint32_t TYPE = GAME_PACKET_FILE_VERIFICATION;

    std::vector<std::array<uint32_t, 4>> m_Digests;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tJoinComplete
{
    static constexpr uint32_t TYPE = GAME_PACKET_JOIN_COMPLETE;

    bool Read(Stream*) { return true; }
    bool Write(Stream*) const { return true; }
};

struct tMachineFlags
{
    static constexpr uint32_t TYPE = GAME_PACKET_MACHINE_FLAGS;

    std::vector<std::pair<int32_t, uint8_t>> m_IndexAndFlags;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// A list of ids (machine indices or element network ids): a u16 count, then each as an i32.
template <uint32_t PacketType> struct tIdList
{
    static constexpr uint32_t TYPE = PacketType;

    std::vector<int32_t> m_Ids;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

using tMachinesRemoved = tIdList<GAME_PACKET_MACHINE_REMOVED>;
using tMachineDataCleared = tIdList<GAME_PACKET_MACHINE_DATA_CLEARED>;
// Both directions: the server deletes elements on a client, a client reports what it deleted.
using tElementsDeleted = tIdList<GAME_PACKET_ELEMENTS_DELETED>;
using tElementDataCleared = tIdList<GAME_PACKET_ELEMENT_DATA_CLEARED>;

// One id and nothing else.
template <uint32_t PacketType> struct tSingleId
{
    static constexpr uint32_t TYPE = PacketType;

    int32_t m_NetworkId = -1;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// The client's own player element.
using tPlayer = tSingleId<GAME_PACKET_PLAYER>;
// A client asks to simulate an element.
using tSyncerClaim = tSingleId<GAME_PACKET_SYNCER_CLAIM>;

// A list of (id, value) pairs: a u16 count, then two i32 each.
template <uint32_t PacketType> struct tIdPairs
{
    static constexpr uint32_t TYPE = PacketType;

    std::vector<std::pair<int32_t, int32_t>> m_Pairs;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Machine index and its player's network id.
using tMachinePlayer = tIdPairs<GAME_PACKET_MACHINE_PLAYER>;
// Network id and the syncer's machine index, the parent's network id or the dimension; -1 for none.
using tElementSyncer = tIdPairs<GAME_PACKET_ELEMENT_SYNCER>;
using tElementParent = tIdPairs<GAME_PACKET_ELEMENT_PARENT>;
using tElementDimension = tIdPairs<GAME_PACKET_ELEMENT_DIMENSION>;

// Set or removed data of machines or elements; a removal is an entry of the null type without a value.
template <uint32_t PacketType> struct tDataRecords
{
    static constexpr uint32_t TYPE = PacketType;

    struct tOwner
    {
        // The machine index or the element's network id.
        int32_t m_Id = -1;
        std::vector<tDataEntry> m_Entries;
    };
    std::vector<tOwner> m_Owners;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

using tMachineData = tDataRecords<GAME_PACKET_MACHINE_DATA>;
using tElementData = tDataRecords<GAME_PACKET_ELEMENT_DATA>;

// Element names; an element without a name is sent an empty one.
struct tElementName
{
    static constexpr uint32_t TYPE = GAME_PACKET_ELEMENT_NAME;

    std::vector<std::pair<int32_t, std::string>> m_Names;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// One element inside a create batch (11) or a sync burst (4): its type, its id and the bytes that only
// its element type can read (create data and sync data, or sync data alone).
struct tElementRecord
{
    // The type and the id; a record's length counts them.
    static constexpr size_t IDENTIFIER_SIZE = 8;

    uint32_t m_Type = 0;
    int32_t m_NetworkId = -1;
    std::string m_Data;
};

// The generic front of every element's create data; the element type's own fields follow it.
struct tElementCreateData
{
    int32_t m_Syncer = -1;
    int32_t m_Parent = -1;
    int32_t m_Dimension = 0;
    std::string m_Name;
    std::vector<tDataEntry> m_Data;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// A batch of element records: a u16 count, then per record a u16 length and the record. A record
// shorter than its identifier ends the read.
template <uint32_t PacketType> struct tElementRecords
{
    static constexpr uint32_t TYPE = PacketType;

    std::vector<tElementRecord> m_Records;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

using tSyncRecords = tElementRecords<GAME_PACKET_SYNC>;
using tCreateRecords = tElementRecords<GAME_PACKET_ELEMENTS_CREATED>;

// Writes a batch of element records into a packet as they are made, without keeping them: the packet
// exists only once the first record is added.
class CElementBatch
{
public:
    static constexpr size_t MAX_RECORD_SIZE = 0xFFFF;

    explicit CElementBatch(uint32_t packetType) : m_PacketType(packetType) {}

    // False (nothing added) for a record too long for its length field.
    bool Add(const void* record, size_t size);
    uint16_t GetCount() const { return m_Count; }
    // The packet with its count; null when no record was added.
    Strong<Packet> Finish();

private:
    uint32_t m_PacketType;
    Strong<Packet> m_pPacket;
    int64_t m_CountPosition = 0;
    uint16_t m_Count = 0;
};

// What the server changes on elements that clients already have.

// An id and one byte.
template <uint32_t PacketType> struct tIdByte
{
    static constexpr uint32_t TYPE = PacketType;

    int32_t m_NetworkId = -1;
    uint8_t m_Value = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// The lock status of a vehicle.
using tVehicleLocked = tIdByte<GAME_PACKET_VEHICLE_LOCKED>;
// Both directions: the engine of a vehicle, 1 for on.
using tVehicleEngine = tIdByte<GAME_PACKET_VEHICLE_ENGINE>;
using tEntityInterior = tIdByte<GAME_PACKET_ENTITY_INTERIOR>;
// A vehicle repaired to full health.
using tVehicleFixed = tSingleId<GAME_PACKET_VEHICLE_FIXED>;

// A ped entering, sitting in, leaving or out of a vehicle.
struct tPedVehicleState
{
    static constexpr uint32_t TYPE = GAME_PACKET_PED_VEHICLE_STATE;

    int32_t m_PedId = -1;
    // -1 for none.
    int32_t m_VehicleId = -1;
    uint8_t m_Seat = 0;
    uint8_t m_State = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tEntityModel
{
    static constexpr uint32_t TYPE = GAME_PACKET_ENTITY_MODEL;

    int32_t m_NetworkId = -1;
    int32_t m_Model = -1;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Four palette indices, or four 0xAARRGGBB colours in RGB mode; only the mode's four travel.
struct tVehicleColours
{
    static constexpr uint32_t TYPE = GAME_PACKET_VEHICLE_COLOURS;

    int32_t m_NetworkId = -1;
    bool m_bRGB = false;
    std::array<uint8_t, 4> m_Colours{};
    std::array<uint32_t, 4> m_RGBColours{};

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tWeaponGiven
{
    static constexpr uint32_t TYPE = GAME_PACKET_WEAPON_GIVEN;

    int32_t m_PedId = -1;
    int32_t m_Weapon = 0;
    int32_t m_Ammunition = 0;
    bool m_bMakeCurrent = false;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// A player moved by the server.
struct tPlayerPosition
{
    static constexpr uint32_t TYPE = GAME_PACKET_PLAYER_POSITION;

    int32_t m_NetworkId = -1;
    std::array<float, 3> m_Position{};

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// The world and one client's camera.

// One fixed-width number and nothing else.
template <uint32_t PacketType, class TValue> struct tSingleValue
{
    static constexpr uint32_t TYPE = PacketType;

    TValue m_Value{};

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Milliseconds since the world began, as the server counts them.
using tWorldTimer = tSingleValue<GAME_PACKET_WORLD_TIMER, int64_t>;
// Non-zero while GTA III's bridge is enabled.
using tSSVBridge = tSingleValue<GAME_PACKET_SSV_BRIDGE, int64_t>;
// Real milliseconds per game minute.
using tMinuteDuration = tSingleValue<GAME_PACKET_MINUTE_DURATION, int32_t>;
// Both directions: the interior the client's camera is in.
using tCameraInterior = tSingleValue<GAME_PACKET_CAMERA_INTERIOR, uint8_t>;
// 1 when the client may use trainers.
using tTrainers = tSingleValue<GAME_PACKET_TRAINERS, uint8_t>;

struct tClock
{
    static constexpr uint32_t TYPE = GAME_PACKET_CLOCK;

    uint8_t m_Hour = 0;
    uint8_t m_Minute = 0;
    // Thousandths of the current minute.
    uint16_t m_MinuteFraction = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tWeather
{
    static constexpr uint32_t TYPE = GAME_PACKET_WEATHER;

    // A forced weather changes at once instead of blending in.
    bool m_bForce = false;
    uint8_t m_Weather = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// The colour travels only when it is not 0.
struct tCameraFade
{
    static constexpr uint32_t TYPE = GAME_PACKET_CAMERA_FADE;
    enum : uint8_t
    {
        FLAG_FADE_IN = 1,
        FLAG_COLOUR = 2,
    };

    bool m_bFadeIn = false;
    float m_Duration = 1.0f;
    uint32_t m_Colour = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// GTA IV's sessions. Client indices are machine indices.

// Client to client through the server: the index names the target on the way in and the sender on the
// way out; the length is the clients' own and the rest of the packet travels whatever it says.
struct tClientRelay
{
    static constexpr uint32_t TYPE = GAME_PACKET_CLIENT_RELAY;

    uint16_t m_Index = 0;
    uint16_t m_Length = 0;
    std::string m_Bytes;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// The same with a value of the clients' own in front.
struct tClientValueRelay
{
    static constexpr uint32_t TYPE = GAME_PACKET_CLIENT_VALUE_RELAY;

    uint16_t m_Value = 0;
    tClientRelay m_Relay;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// A session's mode and number.
template <uint32_t PacketType> struct tSession
{
    static constexpr uint32_t TYPE = PacketType;

    int32_t m_Mode = -1;
    int32_t m_Number = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

using tQuickMatch = tSession<GAME_PACKET_QUICK_MATCH>;
using tHostSession = tSession<GAME_PACKET_HOST_SESSION>;

// The session of another client to join, and that client's index.
struct tJoinSession
{
    static constexpr uint32_t TYPE = GAME_PACKET_JOIN_SESSION;

    tSession<GAME_PACKET_JOIN_SESSION> m_Session;
    int32_t m_Index = -1;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// A client's own session: a byte the server does not use, the number and the mode.
struct tSessionState
{
    static constexpr uint32_t TYPE = GAME_PACKET_SESSION_STATE;

    uint8_t m_Unused = 0;
    int8_t m_Number = 0;
    int8_t m_Mode = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

using tQuickMatchRequest = tSingleValue<GAME_PACKET_QUICK_MATCH_REQUEST, int8_t>;
using tQuickMatchAnswer = tSingleValue<GAME_PACKET_QUICK_MATCH_ANSWER, int32_t>;
using tSessionInfoRequest = tSingleValue<GAME_PACKET_SESSION_INFO_REQUEST, uint16_t>;
// The client has entered a session with this number.
using tSessionNumber = tSingleValue<GAME_PACKET_SESSION_NUMBER, int8_t>;

// A client's description of its session: with bit 0 of the flags a length byte and that many bytes
// follow; without it there is none.
struct tSessionInfo
{
    static constexpr uint32_t TYPE = GAME_PACKET_SESSION_INFO;
    static constexpr uint8_t FLAG_PRESENT = 1;

    uint8_t m_Flags = 0;
    std::string m_Info;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Another client's session description, as it stored it.
struct tSessionInfoAnswer
{
    static constexpr uint32_t TYPE = GAME_PACKET_SESSION_INFO_ANSWER;

    uint16_t m_Index = 0;
    tSessionInfo m_Info;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Game actions the syncer of a ped, vehicle or pickup reports. Most of them go on to the other clients in
// the same layout; the server reads none of their numbers.

// Both directions: a ped gets out of (action 1) or into (actions 2 and 3) a vehicle. Only the two ways in
// carry the vehicle.
struct tPedVehicleAction
{
    static constexpr uint32_t TYPE = GAME_PACKET_PED_VEHICLE_ACTION;

    enum : uint8_t
    {
        ACTION_EXIT = 1,
        ACTION_ENTER = 2,
        ACTION_ENTER_ALTERNATIVE = 3,
    };

    int32_t m_PedId = -1;
    uint8_t m_Action = 0;
    int32_t m_VehicleId = -1;

    bool HasVehicle() const { return m_Action == ACTION_ENTER || m_Action == ACTION_ENTER_ALTERNATIVE; }
    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tPedWasted
{
    static constexpr uint32_t TYPE = GAME_PACKET_PED_WASTED;

    int32_t m_PedId = -1;
    // An element the client names with the death; -1 for none.
    int32_t m_OtherId = -1;
    uint8_t m_ValueA = 0;
    uint8_t m_ValueB = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Both directions: a vehicle's switch that only its syncer changes.
using tVehicleRelaySwitch = tIdByte<GAME_PACKET_VEHICLE_RELAY_SWITCH>;

// Both directions: the ped, then three numbers; the last one is a single byte.
struct tPedFall
{
    static constexpr uint32_t TYPE = GAME_PACKET_PED_FALL;

    int32_t m_NetworkId = -1;
    int32_t m_ValueA = 0;
    int32_t m_ValueB = 0;
    int8_t m_ValueC = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Both directions: the ped alone.
using tPedJump = tSingleId<GAME_PACKET_PED_JUMP>;
using tPedCrouch = tSingleId<GAME_PACKET_PED_CROUCH>;
using tPedUncrouch = tSingleId<GAME_PACKET_PED_UNCROUCH>;
using tPedSignal = tSingleId<GAME_PACKET_PED_SIGNAL>;

// Both directions: the ped, a byte and two numbers.
struct tPedAction
{
    static constexpr uint32_t TYPE = GAME_PACKET_PED_ACTION;

    int32_t m_NetworkId = -1;
    uint8_t m_ValueA = 0;
    int32_t m_ValueB = 0;
    int32_t m_ValueC = 0;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

struct tPickupCollected
{
    static constexpr uint32_t TYPE = GAME_PACKET_PICKUP_COLLECTED;

    int32_t m_PickupId = -1;
    int32_t m_PedId = -1;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Both directions: the ped and one byte.
using tPedByteA = tIdByte<GAME_PACKET_PED_BYTE_A>;
using tPedByteB = tIdByte<GAME_PACKET_PED_BYTE_B>;

// Both directions: the ped and four bytes.
struct tPedBytes
{
    static constexpr uint32_t TYPE = GAME_PACKET_PED_BYTES;

    int32_t m_NetworkId = -1;
    std::array<uint8_t, 4> m_Bytes{};

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// Both directions: a kind, the ped, two vectors for kind 2 only, and a value.
struct tPedVectors
{
    static constexpr uint32_t TYPE = GAME_PACKET_PED_VECTORS;

    enum : uint8_t
    {
        KIND_PLAIN = 1,
        KIND_WITH_VECTORS = 2,
    };

    uint8_t m_Kind = KIND_PLAIN;
    int32_t m_NetworkId = -1;
    std::array<float, 3> m_VectorA{};
    std::array<float, 3> m_VectorB{};
    float m_Value = 0.0f;

    bool HasVectors() const { return m_Kind == KIND_WITH_VECTORS; }
    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// An element a client made and hands to the server: the client's number for it, a token it wants back,
// then the element's create data and sync data as the server writes them, which only the element type
// can read.
template <uint32_t PacketType> struct tClientElement
{
    static constexpr uint32_t TYPE = PacketType;

    int32_t m_ClientReference = -1;
    uint64_t m_Token = 0;
    // Everything after the token.
    std::string m_ElementData;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

using tClientVehicle = tClientElement<GAME_PACKET_CLIENT_VEHICLE>;
using tClientPed = tClientElement<GAME_PACKET_CLIENT_PED>;

// The server's answer to a client's element: the element type, the client's number and token as it sent
// them, and the network id the element now has, -1 when it was refused.
struct tClientElementAnswer
{
    static constexpr uint32_t TYPE = GAME_PACKET_CLIENT_ELEMENT_ANSWER;

    int32_t m_ElementType = 0;
    int32_t m_ClientReference = -1;
    uint64_t m_Token = 0;
    int32_t m_NetworkId = -1;

    bool Read(Stream* stream);
    bool Write(Stream* stream) const;
};

// The framed packet of a record; null when the record cannot be written.
template <class TRecord> Strong<Packet> NewGamePacket(const TRecord& record)
{
    Strong<Packet> packet(new Packet(TRecord::TYPE));
    if (!record.Write(packet.Get()))
        return Strong<Packet>();
    return packet;
}
} // namespace Zenthic3D
