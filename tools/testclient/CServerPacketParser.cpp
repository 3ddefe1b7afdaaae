#include <testclient/CServerPacketParser.h>

#include <Multiplayer/GamePacketTypes.h>
#include <Network/NetTypes.h>

#include <Engine/CMemoryStream.h>

namespace Zenthic3D
{
tServerRecord CServerPacketParser::Parse(const void* data, size_t length)
{
    tServerRecord record;
    Strong<CMemoryStream> stream(new CMemoryStream(data, length));
    CBinaryReader frame(stream.Get());
    uint32_t magic = 0;
    if (frame.ReadUInt32(magic) && magic == PACKET_MAGIC && frame.ReadUInt32(record.m_Type))
    {
        CServerPacketParser parser(stream.Get());
        if (parser.Decode(record.m_Type, record))
            return record;
    }
    record.m_Data = tMalformed{std::string(static_cast<const char*>(data), length)};
    return record;
}

CServerPacketParser::CServerPacketParser(Stream* payload) : m_Reader(payload) {}

bool CServerPacketParser::Decode(uint32_t type, tServerRecord& record)
{
    switch (type)
    {
    case GAME_PACKET_SESSION_ACCEPTED:
        return DecodeAs<tSessionAccepted>(record);
    case GAME_PACKET_SYNC:
        return DecodeAs<tSyncRecords>(record);
    case GAME_PACKET_PLAYER:
        return DecodeAs<tPlayer>(record);
    case GAME_PACKET_CHAT:
        return DecodeAs<tChat>(record);
    case GAME_PACKET_RESOURCES_STARTED:
        return DecodeAs<tResourcesStarted>(record);
    case GAME_PACKET_RESOURCE_STOPPED:
        return DecodeAs<tResourceStopped>(record);
    case GAME_PACKET_NETWORK_EVENT:
        return DecodeAs<tNetworkEvent>(record);
    case GAME_PACKET_ELEMENTS_CREATED:
        return DecodeAs<tCreateRecords>(record);
    case GAME_PACKET_ELEMENTS_DELETED:
        return DecodeAs<tElementsDeleted>(record);
    case GAME_PACKET_ELEMENT_SYNCER:
        return DecodeAs<tElementSyncer>(record);
    case GAME_PACKET_JOIN_COMPLETE:
        return DecodeAs<tJoinComplete>(record);
    case GAME_PACKET_ELEMENT_PARENT:
        return DecodeAs<tElementParent>(record);
    case GAME_PACKET_GAME_MODE:
        return DecodeAs<tGameMode>(record);
    case GAME_PACKET_ELEMENT_NAME:
        return DecodeAs<tElementName>(record);
    case GAME_PACKET_SESSION_START:
        return DecodeAs<tSessionStart>(record);
    case GAME_PACKET_MACHINE_ADDED:
        return DecodeAs<tMachinesAdded>(record);
    case GAME_PACKET_MACHINE_REMOVED:
        return DecodeAs<tMachinesRemoved>(record);
    case GAME_PACKET_ELEMENT_DATA:
        return DecodeAs<tElementData>(record);
    case GAME_PACKET_ELEMENT_DATA_CLEARED:
        return DecodeAs<tElementDataCleared>(record);
    case GAME_PACKET_MACHINE_DATA:
        return DecodeAs<tMachineData>(record);
    case GAME_PACKET_MACHINE_DATA_CLEARED:
        return DecodeAs<tMachineDataCleared>(record);
    case GAME_PACKET_MACHINE_PLAYER:
        return DecodeAs<tMachinePlayer>(record);
    case GAME_PACKET_ELEMENT_DIMENSION:
        return DecodeAs<tElementDimension>(record);
    case GAME_PACKET_SERVER_NAME:
        return DecodeAs<tServerName>(record);
    case GAME_PACKET_CONFIG_VARS:
        return DecodeAs<tConfigVars>(record);
    case GAME_PACKET_MACHINE_FLAGS:
        return DecodeAs<tMachineFlags>(record);
    case GAME_PACKET_FILE_VERIFICATION:
        return DecodeAs<tFileVerificationRequest>(record);
    case GAME_PACKET_PED_VEHICLE_STATE:
        return DecodeAs<tPedVehicleState>(record);
    case GAME_PACKET_ENTITY_MODEL:
        return DecodeAs<tEntityModel>(record);
    case GAME_PACKET_VEHICLE_COLOURS:
        return DecodeAs<tVehicleColours>(record);
    case GAME_PACKET_VEHICLE_FIXED:
        return DecodeAs<tVehicleFixed>(record);
    case GAME_PACKET_VEHICLE_LOCKED:
        return DecodeAs<tVehicleLocked>(record);
    case GAME_PACKET_VEHICLE_ENGINE:
        return DecodeAs<tVehicleEngine>(record);
    case GAME_PACKET_WEAPON_GIVEN:
        return DecodeAs<tWeaponGiven>(record);
    case GAME_PACKET_ENTITY_INTERIOR:
        return DecodeAs<tEntityInterior>(record);
    case GAME_PACKET_PLAYER_POSITION:
        return DecodeAs<tPlayerPosition>(record);
    case GAME_PACKET_PED_VEHICLE_ACTION:
        return DecodeAs<tPedVehicleAction>(record);
    case GAME_PACKET_CLIENT_ELEMENT_ANSWER:
        return DecodeAs<tClientElementAnswer>(record);
    case GAME_PACKET_VEHICLE_RELAY_SWITCH:
        return DecodeAs<tVehicleRelaySwitch>(record);
    case GAME_PACKET_PED_FALL:
        return DecodeAs<tPedFall>(record);
    case GAME_PACKET_PED_JUMP:
        return DecodeAs<tPedJump>(record);
    case GAME_PACKET_PED_CROUCH:
        return DecodeAs<tPedCrouch>(record);
    case GAME_PACKET_PED_UNCROUCH:
        return DecodeAs<tPedUncrouch>(record);
    case GAME_PACKET_PED_ACTION:
        return DecodeAs<tPedAction>(record);
    case GAME_PACKET_PED_BYTE_A:
        return DecodeAs<tPedByteA>(record);
    case GAME_PACKET_PED_BYTE_B:
        return DecodeAs<tPedByteB>(record);
    case GAME_PACKET_PED_BYTES:
        return DecodeAs<tPedBytes>(record);
    case GAME_PACKET_PED_VECTORS:
        return DecodeAs<tPedVectors>(record);
    case GAME_PACKET_PED_SIGNAL:
        return DecodeAs<tPedSignal>(record);
    case GAME_PACKET_CLOCK:
        return DecodeAs<tClock>(record);
    case GAME_PACKET_WEATHER:
        return DecodeAs<tWeather>(record);
    case GAME_PACKET_CAMERA_FADE:
        return DecodeAs<tCameraFade>(record);
    case GAME_PACKET_WORLD_TIMER:
        return DecodeAs<tWorldTimer>(record);
    case GAME_PACKET_SSV_BRIDGE:
        return DecodeAs<tSSVBridge>(record);
    case GAME_PACKET_MINUTE_DURATION:
        return DecodeAs<tMinuteDuration>(record);
    case GAME_PACKET_CAMERA_INTERIOR:
        return DecodeAs<tCameraInterior>(record);
    case GAME_PACKET_TRAINERS:
        return DecodeAs<tTrainers>(record);
    case GAME_PACKET_CLIENT_RELAY:
        return DecodeAs<tClientRelay>(record);
    case GAME_PACKET_CLIENT_VALUE_RELAY:
        return DecodeAs<tClientValueRelay>(record);
    case GAME_PACKET_QUICK_MATCH_ANSWER:
        return DecodeAs<tQuickMatchAnswer>(record);
    case GAME_PACKET_QUICK_MATCH:
        return DecodeAs<tQuickMatch>(record);
    case GAME_PACKET_HOST_SESSION:
        return DecodeAs<tHostSession>(record);
    case GAME_PACKET_JOIN_SESSION:
        return DecodeAs<tJoinSession>(record);
    case GAME_PACKET_SESSION_INFO_ANSWER:
        return DecodeAs<tSessionInfoAnswer>(record);
    default:
    {
        tRawPacket raw;
        raw.m_Payload.resize(static_cast<size_t>(m_Reader.GetRemaining()));
        if (!m_Reader.ReadBytes(raw.m_Payload.data(), raw.m_Payload.size()))
            return false;
        record.m_Data = std::move(raw);
        return true;
    }
    }
}

template <class T> bool CServerPacketParser::DecodeAs(tServerRecord& record)
{
    T decoded;
    if (!Read(decoded) || m_Reader.GetRemaining() != 0)
        return false;
    record.m_Data = std::move(decoded);
    return true;
}

} // namespace Zenthic3D
