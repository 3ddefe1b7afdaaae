#include "CServerResourceMgr.h"

#include <CNetMachines.h>
#include <ClientScriptFunctions.h>

#include <Engine/CBinaryWriter.h>
#include <Network/GamePacketTypes.h>
#include <Network/Packet.h>

using namespace Zenthic3D;

CServerResourceMgr::CServerResourceMgr(CNetMachines* machines)
    : m_pMachines(machines), m_NetworkHandlers(GetScripting(), machines)
{
    SetServer(true);
    GetCommandHandlers().SetClientArgument(true);
    GetKeyBinds().SetClientArgument(true);
    m_pClientClass = RegisterClientFunctions(GetScripting(), machines);
}

void CServerResourceMgr::RefreshResourceState(CResource* resource)
{
    Strong<Packet> packet;
    if (resource->IsRunning())
    {
        packet = Strong<Packet>(new Packet(GAME_PACKET_RESOURCES_STARTED));
        if (!CBinaryWriter(packet.Get()).WriteUInt32(1) || !resource->WriteClientInfo(packet.Get()))
            return;
    }
    else
    {
        packet = Strong<Packet>(new Packet(GAME_PACKET_RESOURCE_STOPPED));
        CBinaryWriter(packet.Get()).WriteUInt32(GetResourceKey(resource->GetName().c_str()));
    }
    m_pMachines->Broadcast(packet.Get());
}

void CServerResourceMgr::RemoveThingsAssociatedWithResource(CResource* resource)
{
    m_NetworkHandlers.RemoveHandlers(resource);
}

bool CServerResourceMgr::WriteRunningResources(Stream* stream) const
{
    std::vector<CResource*> running;
    for (CResource* resource : GetResources())
    {
        if (resource->IsRunning())
            running.push_back(resource);
    }
    if (!CBinaryWriter(stream).WriteUInt32(static_cast<uint32_t>(running.size())))
        return false;
    for (CResource* resource : running)
    {
        if (!resource->WriteClientInfo(stream))
            return false;
    }
    return true;
}
