#include <Multiplayer/CNetMachine.h>
#include <Multiplayer/CNetMachines.h>

#include <Multiplayer/CNetObject.h>
#include <Multiplayer/GamePackets.h>
#include <Network/CNetSystem.h>
#include <Network/Packet.h>

namespace Zenthic3D
{
namespace
{
// The machine packets carry a list of machines; the server always sends one.
tMachineData NewMachineData(int32_t index, tDataEntry entry)
{
    tMachineData record;
    record.m_Owners.push_back({index, {}});
    record.m_Owners.back().m_Entries.push_back(std::move(entry));
    return record;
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
    if (!packet || m_bConsole || !netSystem || !m_pPeer)
        return false;
    return netSystem->SendPacket(m_pPeer, packet, priority, flags, channel);
}

CNetObject* CNetMachine::GetPlayer() const
{
    return static_cast<CNetObject*>(m_pPlayer.Get());
}

void CNetMachine::SetPlayer(CNetObject* player)
{
    if (player == GetPlayer())
        return;
    m_pPlayer = player;
    m_PlayerID = player ? player->GetId() : CNetObject::INVALID_NETWORK_ID;
    if (player)
        player->SetName(m_Name.c_str());
    if (m_pMachines->IsServer())
    {
        tMachinePlayer record;
        record.m_Pairs.emplace_back(m_Index, m_PlayerID);
        m_pMachines->Broadcast(NewGamePacket(record).Get());
    }
    SendPlayer();
}

void CNetMachine::SendPlayer()
{
    if (!m_pMachines->IsServer() || !m_bJoined)
        return;
    CNetObject* player = GetPlayer();
    Strong<Packet> packet = NewGamePacket(tPlayer{player && player->IsCreatedFor(this) ? m_PlayerID : -1});
    SendPacket(packet.Get(), PRIORITY_LOW, PACKET_RELIABLE, 0);
}

uint8_t CNetMachine::GetFlags() const
{
    return static_cast<uint8_t>((m_bAdministrator ? tMachineRecord::FLAG_ADMINISTRATOR : 0) |
                                (m_bConsole ? tMachineRecord::FLAG_CONSOLE : 0));
}

void CNetMachine::SendUpdate()
{
    if (!m_pMachines->IsServer())
        return;
    tMachineFlags record;
    record.m_IndexAndFlags.emplace_back(m_Index, GetFlags());
    m_pMachines->Broadcast(NewGamePacket(record).Get());
}

bool CNetMachine::SetData(const char* key, const CArgument* value, bool sync)
{
    if (m_pMachines->IsServer() && sync)
    {
        const CArgument* sent = value && value->GetType() != ARGUMENT_NIL ? value : nullptr;
        if (Strong<Packet> packet = NewGamePacket(NewMachineData(m_Index, MakeDataEntry(key, sent))))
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
        if (Strong<Packet> packet = NewGamePacket(NewMachineData(m_Index, MakeDataEntry(key, nullptr))))
            m_pMachines->Broadcast(packet.Get());
    }
    return true;
}

void CNetMachine::ClearData()
{
    m_ElementData.Clear();
    if (!m_pMachines->IsServer())
        return;
    m_pMachines->Broadcast(NewGamePacket(tMachineDataCleared{{m_Index}}).Get());
}

tMachineRecord CNetMachine::GetRecord() const
{
    tMachineRecord record;
    record.m_Index = m_Index;
    record.m_Flags = GetFlags();
    record.m_Game = static_cast<uint8_t>(m_GameID);
    record.m_Player = GetPlayer() ? m_PlayerID : -1;
    record.m_Name = m_Name;
    record.m_Data.reserve(m_ElementData.GetCount());
    for (const auto& entry : m_ElementData)
        record.m_Data.push_back(MakeDataEntry(entry.first.c_str(), entry.second));
    return record;
}
} // namespace Zenthic3D
