#include "CNetMachine.h"
#include "CNetMachines.h"

#include <Engine/CBinaryWriter.h>
#include <Network/CNetSystem.h>
#include <Network/GamePacketTypes.h>
#include <Network/Packet.h>

#include <cstring>

using namespace Zenthic3D;

namespace
{
constexpr uint8_t FLAG_ADMINISTRATOR = 1;
constexpr uint8_t FLAG_CONSOLE = 2;

// One machine's record header of the machine packets: a record count of 1 and the index.
Packet* NewMachinePacket(uint32_t packetType, int32_t index)
{
    auto* packet = new Packet(packetType);
    CBinaryWriter writer(packet);
    writer.WriteUInt16(1);
    writer.WriteInt32(index);
    return packet;
}

// An element-data entry: key, type, value (no value for a removal, whose type is the null type).
bool WriteDataEntry(CBinaryWriter& writer, Stream* stream, const char* key, size_t keyLength,
                    const CArgument* value)
{
    uint8_t type = value ? value->GetType() : static_cast<uint8_t>(ARGUMENT_NIL);
    return writer.WriteString(key, keyLength) && writer.WriteUInt8(type) && (!value || value->Write(stream));
}
} // namespace

CNetMachine::CNetMachine(CNetMachines* machines) : m_pMachines(machines) {}

ReflectedClass* CNetMachine::GetReflectedClass() const
{
    return m_pMachines->GetClientClass();
}

bool CNetMachine::SendPacket(Packet* packet, ePacketPriority priority, ePacketFlags flags, uint8_t channel)
{
    CNetSystem* netSystem = m_pMachines->GetNetSystem();
    if (m_bConsole || !netSystem || !m_pPeer)
        return false;
    return netSystem->SendPacket(m_pPeer, packet, priority, flags, channel);
}

void CNetMachine::SendPlayer()
{
    if (!m_pMachines->IsServer() || !m_bJoined)
        return;
    Strong<Packet> packet(new Packet(GAME_PACKET_PLAYER));
    CBinaryWriter(packet.Get()).WriteInt32(GetPlayer() ? m_PlayerID : -1);
    SendPacket(packet.Get(), PRIORITY_LOW, PACKET_RELIABLE, 0);
}

uint8_t CNetMachine::GetFlags() const
{
    return static_cast<uint8_t>((m_bAdministrator ? FLAG_ADMINISTRATOR : 0) |
                                (m_bConsole ? FLAG_CONSOLE : 0));
}

void CNetMachine::SendUpdate()
{
    if (!m_pMachines->IsServer())
        return;
    Strong<Packet> packet(NewMachinePacket(GAME_PACKET_MACHINE_FLAGS, m_Index));
    CBinaryWriter(packet.Get()).WriteUInt8(GetFlags());
    m_pMachines->Broadcast(packet.Get());
}

bool CNetMachine::SetData(const char* key, const CArgument* value, bool sync)
{
    if (m_pMachines->IsServer() && sync)
    {
        Strong<Packet> packet(NewMachinePacket(GAME_PACKET_MACHINE_DATA, m_Index));
        CBinaryWriter writer(packet.Get());
        const CArgument* sent = value && value->GetType() != ARGUMENT_NIL ? value : nullptr;
        if (writer.WriteUInt16(1) && WriteDataEntry(writer, packet.Get(), key, strlen(key), sent))
            m_pMachines->Broadcast(packet.Get());
    }
    if (!value || value->GetType() == ARGUMENT_NIL)
    {
        m_ElementData.Remove(key);
        return true;
    }
    CArgument* stored = value->Clone();
    if (!stored)
        return false;
    m_ElementData.Set(key, stored);
    return true;
}

bool CNetMachine::RemoveData(const char* key)
{
    if (!m_ElementData.Remove(key))
        return false;
    if (m_pMachines->IsServer())
    {
        Strong<Packet> packet(NewMachinePacket(GAME_PACKET_MACHINE_DATA, m_Index));
        CBinaryWriter writer(packet.Get());
        if (writer.WriteUInt16(1) && WriteDataEntry(writer, packet.Get(), key, strlen(key), nullptr))
            m_pMachines->Broadcast(packet.Get());
    }
    return true;
}

void CNetMachine::ClearData()
{
    m_ElementData.Clear();
    if (!m_pMachines->IsServer())
        return;
    Strong<Packet> packet(NewMachinePacket(GAME_PACKET_MACHINE_DATA_CLEARED, m_Index));
    m_pMachines->Broadcast(packet.Get());
}

bool CNetMachine::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    bool written = writer.WriteUInt8(GetFlags()) && writer.WriteUInt8(static_cast<uint8_t>(m_GameID)) &&
                   writer.WriteInt32(GetPlayer() ? m_PlayerID : -1) &&
                   writer.WriteString(m_Name.c_str(), m_Name.size());
    size_t count = m_ElementData.GetCount();
    written = written && count <= UINT16_MAX && writer.WriteUInt16(static_cast<uint16_t>(count));
    for (const auto& entry : m_ElementData)
        written =
            written && WriteDataEntry(writer, stream, entry.first.c_str(), entry.first.size(), entry.second);
    return written;
}
