// What the server sent, one record per received packet (or per disconnect), decoded into plain fields.
#pragma once

#include <Engine/CArgument.h>
#include <Engine/CArgumentArray.h>
#include <Engine/Strong.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// One named value of a machine's data. Element references have no value object on this side: the
// client keeps no element table, so only their network id is kept.
struct tDataEntry
{
    std::string m_Key;
    uint8_t m_Type = Zenthic3D::ARGUMENT_NIL;
    // Null for element references.
    Zenthic3D::Strong<Zenthic3D::CArgument> m_pValue;
    int32_t m_NetworkId = -1;
};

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
};

struct tSessionAccepted
{
    int32_t m_MachineIndex = -1;
    uint16_t m_HttpPort = 0;
    std::string m_HttpUrl;
    uint16_t m_SyncInterval = 0;
    uint8_t m_Reserved = 0;
    uint8_t m_SyncMethod = 0;
};

struct tConfigVars
{
    std::vector<std::pair<std::string, std::string>> m_Variables;
};

struct tGameMode
{
    std::string m_Text;
};

struct tServerName
{
    std::string m_Text;
};

struct tSessionStart
{
    uint16_t m_PlayerLimit = 0;
    std::vector<tMachineRecord> m_Machines;
};

struct tMachinesAdded
{
    std::vector<tMachineRecord> m_Machines;
};

struct tMachinesRemoved
{
    std::vector<int32_t> m_Indices;
};

struct tChat
{
    uint32_t m_Colour = 0;
    std::string m_Text;
};

struct tNetworkEvent
{
    std::string m_Name;
    Zenthic3D::Strong<Zenthic3D::CArgumentArray> m_pArguments;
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

struct tResourceInfo
{
    std::string m_Name;
    std::vector<tClientScript> m_Scripts;
    std::vector<tClientFile> m_Files;
};

struct tResourcesStarted
{
    std::vector<tResourceInfo> m_Resources;
};

struct tResourceStopped
{
    uint32_t m_Key = 0;
};

struct tJoinComplete
{
};

struct tPlayer
{
    int32_t m_NetworkId = -1;
};

// Set or removed machine data; a removal is an entry of the null type.
struct tMachineData
{
    struct tMachine
    {
        int32_t m_Index = -1;
        std::vector<tDataEntry> m_Entries;
    };
    std::vector<tMachine> m_Machines;
};

struct tMachineDataCleared
{
    std::vector<int32_t> m_Indices;
};

struct tMachinePlayer
{
    std::vector<std::pair<int32_t, int32_t>> m_IndexAndPlayer;
};

struct tMachineFlags
{
    std::vector<std::pair<int32_t, uint8_t>> m_IndexAndFlags;
};

// The game files whose digests the server wants before it accepts anything else.
struct tFileVerification
{
    std::vector<std::string> m_Paths;
};

// A type this client does not decode.
struct tRawPacket
{
    std::string m_Payload;
};

// A packet whose frame or payload does not match its type's layout; the whole packet is kept.
struct tMalformed
{
    std::string m_Bytes;
};

struct tDisconnected
{
    uint32_t m_Reason = 0;
};

using tRecordData =
    std::variant<tSessionAccepted, tConfigVars, tGameMode, tServerName, tSessionStart, tMachinesAdded,
                 tMachinesRemoved, tChat, tNetworkEvent, tResourcesStarted, tResourceStopped, tJoinComplete,
                 tPlayer, tMachineData, tMachineDataCleared, tMachinePlayer, tMachineFlags, tFileVerification,
                 tRawPacket, tMalformed, tDisconnected>;

struct tServerRecord
{
    // The packet type; 0 for a disconnect and for a packet without a complete frame.
    uint32_t m_Type = 0;
    tRecordData m_Data;

    template <class T> const T* Get() const { return std::get_if<T>(&m_Data); }
    template <class T> bool Is() const { return std::holds_alternative<T>(m_Data); }
};
