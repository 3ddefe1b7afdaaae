#include <Server/CServerResourceMgr.h>

#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/CNetObjectMgr.h>
#include <Multiplayer/ClientScriptFunctions.h>

#include <Multiplayer/GamePackets.h>
#include <Network/CHTTPMgr.h>
#include <Network/Packet.h>

namespace Zenthic3D
{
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
        tResourcesStarted started;
        started.m_Resources.push_back(GetClientInfo(resource));
        packet = NewGamePacket(started);
    }
    else
        packet = NewGamePacket(tResourceStopped{GetResourceKey(resource->GetName().c_str())});
    m_pMachines->Broadcast(packet.Get());
}

void CServerResourceMgr::RemoveThingsAssociatedWithResource(CResource* resource)
{
    if (CNetObjectMgr* elements = m_pMachines->GetNetObjectMgr())
        elements->DestroyResourceElements(resource);
    m_NetworkHandlers.RemoveHandlers(resource);
    if (m_pHTTPMgr)
        m_pHTTPMgr->RemoveRequests(resource);
}

bool CServerResourceMgr::LoadMap(const CElementChunk* map, CResource* resource)
{
    CNetObjectMgr* elements = m_pMachines->GetNetObjectMgr();
    return !elements || elements->LoadMap(map, resource);
}

tResourceInfo CServerResourceMgr::GetClientInfo(const CResource* resource)
{
    tResourceInfo info;
    info.m_Name = resource->GetName();
    for (const CResource::tScript& script : resource->GetClientScripts())
        info.m_Scripts.push_back({static_cast<uint8_t>(script.m_Kind), script.m_Path,
                                  std::string(script.m_Content.begin(), script.m_Content.end())});
    for (const CResource::tClientFile& file : resource->GetClientFiles())
        info.m_Files.push_back(
            {file.m_Source, file.m_Hash, static_cast<uint32_t>(file.m_Size), file.m_Checksum});
    return info;
}

tResourcesStarted CServerResourceMgr::GetRunningResources() const
{
    tResourcesStarted started;
    for (CResource* resource : GetResources())
    {
        if (resource->IsRunning())
            started.m_Resources.push_back(GetClientInfo(resource));
    }
    return started;
}
} // namespace Zenthic3D
