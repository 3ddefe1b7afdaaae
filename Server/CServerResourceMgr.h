// The server's resource manager: resources run their server-side scripts and publish their client
// files, clients hear about resources starting and stopping, script command handlers and key binds
// receive the issuing client, and scripts exchange network events with clients.
#pragma once

#include <Multiplayer/CNetworkHandlers.h>
#include <Multiplayer/GamePackets.h>
#include <Scripting/CResourceMgr.h>

namespace Zenthic3D
{
class CHTTPMgr;
class CNetMachines;

class CServerResourceMgr : public CResourceMgr
{
public:
    explicit CServerResourceMgr(CNetMachines* machines);

    CNetworkHandlers& GetNetworkHandlers() { return m_NetworkHandlers; }
    ReflectedClass* GetClientClass() const { return m_pClientClass; }
    // The HTTP client whose script requests go with their resource; null for none.
    void SetHTTPMgr(CHTTPMgr* manager) { m_pHTTPMgr = manager; }
    // Packet 8 for a running resource, packet 9 (its key) otherwise, to every client.
    void RefreshResourceState(CResource* resource) override;
    // The resource's elements go with it, then its network handlers and its HTTP requests.
    void RemoveThingsAssociatedWithResource(CResource* resource) override;
    // Map files are the element registry's to read.
    bool LoadMap(const CElementChunk* map, CResource* resource) override;
    // Every running resource, in cache order.
    tResourcesStarted GetRunningResources() const;
    // What a client needs of the resource: its client scripts and files.
    static tResourceInfo GetClientInfo(const CResource* resource);

private:
    CNetMachines* m_pMachines;
    CNetworkHandlers m_NetworkHandlers;
    ReflectedClass* m_pClientClass;
    CHTTPMgr* m_pHTTPMgr = nullptr;
};
} // namespace Zenthic3D
