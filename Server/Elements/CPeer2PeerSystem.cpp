#include <Server/Elements/CPeer2PeerSystem.h>

#include <Server/CGTAServer.h>
#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/CServerEntity.h>

#include <Engine/CMemoryStream.h>
#include <Multiplayer/GamePackets.h>

namespace Zenthic3D
{
bool CPeer2PeerSystem::IsEnabled() const
{
    return m_pManager->GetGameServer()->GetGameSettings().m_bSyncLocalEntities;
}

void CPeer2PeerSystem::Process(CNetMachine* sender, uint32_t type, Stream* payload)
{
    if (!IsEnabled())
        return;
    if (type == GAME_PACKET_CLIENT_VEHICLE)
        Adopt<tClientVehicle>(sender, ELEMENT_VEHICLE, payload);
    else if (type == GAME_PACKET_CLIENT_PED)
        Adopt<tClientPed>(sender, ELEMENT_PED, payload);
}

template <class TRecord> void CPeer2PeerSystem::Adopt(CNetMachine* sender, eElementType type, Stream* payload)
{
    TRecord record;
    if (!record.Read(payload))
        return;
    Strong<CServerEntity> element(static_cast<CServerEntity*>(m_pManager->Create(type)));
    element->SetClientReference(record.m_ClientReference);
    Strong<CMemoryStream> data(new CMemoryStream(record.m_ElementData.data(), record.m_ElementData.size()));
    bool read = element->ReadCreatePacket(data.Get()) && element->ReadSyncPacket(data.Get());
    // Only the client that made the element simulates it, whatever syncer its data names: the flags below
    // would not survive a change of syncer.
    element->SetSyncer(nullptr, false);
    element->SetFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT, true);
    bool refused = read && type == ELEMENT_VEHICLE &&
                   (element->GetCreationType() == VEHICLETYPE_TRAFFIC ||
                    element->GetCreationType() == VEHICLETYPE_PARKED) &&
                   IsCrowded(element.Get());
    if (!read || refused || !m_pManager->RegisterNetObject(element.Get()))
    {
        // Reading the create data gave the element its name; it goes with the element.
        element->Remove();
        if (refused)
            Answer(sender, type, record.m_ClientReference, record.m_Token, CNetObject::INVALID_NETWORK_ID);
        return;
    }
    Answer(sender, type, record.m_ClientReference, record.m_Token, element->GetId());
    element->SetCreatedFor(sender, true);
    element->SetSyncer(sender, false);
}

bool CPeer2PeerSystem::IsCrowded(CServerEntity* element) const
{
    CVector3D position;
    element->GetPosition(position);
    for (size_t slot = 0; slot < m_pManager->GetSlotLimit(); ++slot)
    {
        CNetObject* other = m_pManager->GetObjectInSlot(slot);
        CVector3D otherPosition;
        if (other && other->IsType(ELEMENT_ENTITY) && other->GetPosition(otherPosition) &&
            (otherPosition - position).GetLength() < MIN_DISTANCE_TO_ENTITIES)
            return true;
    }
    return false;
}

void CPeer2PeerSystem::Answer(CNetMachine* sender, eElementType type, int32_t reference, uint64_t token,
                              int32_t networkId)
{
    tClientElementAnswer answer;
    answer.m_ElementType = static_cast<int32_t>(type);
    answer.m_ClientReference = reference;
    answer.m_Token = token;
    answer.m_NetworkId = networkId;
    sender->SendPacket(NewGamePacket(answer).Get(), PRIORITY_LOW, PACKET_RELIABLE, 0);
}
} // namespace Zenthic3D
