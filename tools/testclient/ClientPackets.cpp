#include <testclient/ClientPackets.h>

#include <Multiplayer/GamePackets.h>

#include <Scripting/CKeyEvent.h>

#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
namespace ClientPackets
{
PacketRef Connect(std::string_view name, const tConnectOptions& options)
{
    tConnectRequest request;
    request.m_Protocol = options.m_Protocol;
    request.m_Version = options.m_Version;
    request.m_Password = options.m_Password;
    request.m_Name = name;
    request.m_Game = options.m_Game;
    return NewGamePacket(request);
}

PacketRef Ready()
{
    return PacketRef(new Packet(GAME_PACKET_READY));
}

PacketRef Chat(std::string_view text)
{
    return NewGamePacket(tClientChat{std::string(text)});
}

PacketRef Command(std::string_view name, std::string_view parameters)
{
    return NewGamePacket(tClientCommand{std::string(name), std::string(parameters)});
}

PacketRef NetworkEvent(std::string_view name, const CArgumentArray& arguments)
{
    tNetworkEvent event;
    event.m_Name = name;
    event.m_pArguments = Strong<CArgumentArray>(new CArgumentArray(arguments.GetCount()));
    for (size_t i = 0; i < arguments.GetCount(); ++i)
        event.m_pArguments->Add(arguments.GetAt(i));
    return NewGamePacket(event);
}

PacketRef KeyEvent(const tKeyEvent& event)
{
    CKeyEvent::Data data;
    data.m_bDown = event.m_bDown;
    data.m_ScanCode = event.m_ScanCode;
    data.m_KeyCode = event.m_KeyCode;
    data.m_Modifiers = event.m_Modifiers;
    data.m_Repeat = event.m_Repeat;
    PacketRef packet(new Packet(GAME_PACKET_KEY_EVENT));
    if (!CKeyEvent::Write(packet.Get(), data))
        return PacketRef();
    return packet;
}

PacketRef ElementsEnabled(bool enabled)
{
    return NewGamePacket(tElementsEnabled{enabled});
}

PacketRef Leave(std::optional<uint32_t> reason)
{
    return NewGamePacket(tLeaveRequest{reason});
}

PacketRef FileDigests(const std::vector<std::array<uint32_t, 4>>& digests)
{
    tFileDigests record;
    record.m_Digests = digests;
    return NewGamePacket(record);
}

PacketRef Sync(const std::vector<tElementRecord>& records)
{
    tSyncRecords sync;
    sync.m_Records = records;
    return NewGamePacket(sync);
}

PacketRef ElementsDeleted(const std::vector<int32_t>& ids)
{
    return NewGamePacket(tElementsDeleted{ids});
}

PacketRef SyncerClaim(int32_t networkId)
{
    return NewGamePacket(tSyncerClaim{networkId});
}

PacketRef EnterVehicle(int32_t pedId, int32_t vehicleId, uint8_t action)
{
    return NewGamePacket(tPedVehicleAction{pedId, action, vehicleId});
}

PacketRef ExitVehicle(int32_t pedId)
{
    return NewGamePacket(tPedVehicleAction{pedId, tPedVehicleAction::ACTION_EXIT, -1});
}

PacketRef PedWasted(int32_t pedId, int32_t otherId, uint8_t valueA, uint8_t valueB)
{
    return NewGamePacket(tPedWasted{pedId, otherId, valueA, valueB});
}

PacketRef VehicleEngine(int32_t vehicleId, bool on)
{
    return NewGamePacket(tVehicleEngine{vehicleId, static_cast<uint8_t>(on ? 1 : 0)});
}

PacketRef VehicleRelaySwitch(int32_t vehicleId, bool on)
{
    return NewGamePacket(tVehicleRelaySwitch{vehicleId, static_cast<uint8_t>(on ? 1 : 0)});
}

PacketRef PickupCollected(int32_t pickupId, int32_t pedId)
{
    return NewGamePacket(tPickupCollected{pickupId, pedId});
}

PacketRef CreateLocalVehicle(int32_t reference, uint64_t token, std::string_view elementData)
{
    return NewGamePacket(tClientVehicle{reference, token, std::string(elementData)});
}

PacketRef CreateLocalPed(int32_t reference, uint64_t token, std::string_view elementData)
{
    return NewGamePacket(tClientPed{reference, token, std::string(elementData)});
}

PacketRef Raw(uint32_t type, std::string_view payload)
{
    PacketRef packet(new Packet(type));
    packet->Write(payload.data(), payload.size());
    return packet;
}
} // namespace ClientPackets
} // namespace Zenthic3D
