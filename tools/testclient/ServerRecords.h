// What the server sent, one record per received packet (or per disconnect), decoded into plain fields:
// the shared game-packet records, and what only this client keeps.
#pragma once

#include <Multiplayer/GamePackets.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Zenthic3D
{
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
                 tPlayer, tMachineData, tMachineDataCleared, tMachinePlayer, tMachineFlags,
                 tFileVerificationRequest, tCreateRecords, tSyncRecords, tElementsDeleted, tElementSyncer,
                 tElementParent, tElementName, tElementData, tElementDataCleared, tElementDimension,
                 tPedVehicleState, tEntityModel, tVehicleColours, tVehicleFixed, tVehicleLocked,
                 tVehicleEngine, tWeaponGiven, tEntityInterior, tPlayerPosition, tClock, tWeather,
                 tCameraFade, tWorldTimer, tSSVBridge, tMinuteDuration, tCameraInterior, tTrainers,
                 tClientRelay, tClientValueRelay, tQuickMatchAnswer, tQuickMatch, tHostSession, tJoinSession,
                 tSessionInfoAnswer, tPedVehicleAction, tClientElementAnswer, tVehicleRelaySwitch, tPedFall,
                 tPedJump, tPedCrouch, tPedUncrouch, tPedAction, tPedByteA, tPedByteB, tPedBytes, tPedVectors,
                 tPedSignal, tRawPacket, tMalformed, tDisconnected>;

struct tServerRecord
{
    // The packet type; 0 for a disconnect and for a packet without a complete frame.
    uint32_t m_Type = 0;
    tRecordData m_Data;

    template <class T> const T* Get() const { return std::get_if<T>(&m_Data); }
    template <class T> bool Is() const { return std::holds_alternative<T>(m_Data); }
};

// A created element's record as far as this client can read it: the front every element type shares, and
// how many bytes of the element type's own create and sync fields follow it.
struct tCreateFront
{
    tElementCreateData m_Data;
    size_t m_TypeBytes = 0;
};

// Nothing when the record's bytes do not begin with a complete front.
std::optional<tCreateFront> ReadCreateFront(const tElementRecord& record);
} // namespace Zenthic3D
