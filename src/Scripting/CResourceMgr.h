// Finds resources on disk, keeps the resource cache, starts and stops resources, and owns the script
// services every resource uses: the script API registry with its machines, the events, commands,
// constants, timers and key binds, and the classes every script finds.
#pragma once

#include <Scripting/CCommandHandlers.h>
#include <Scripting/CEventHandlers.h>
#include <Scripting/CKeyBinds.h>
#include <Scripting/CResource.h>
#include <Scripting/CTimerHandlers.h>
#include <Scripting/CXmlInterface.h>

#include <Engine/CDefineHandlers.h>
#include <Engine/CNativeModules.h>
#include <Engine/CScripting.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace Zenthic3D
{
class CResourceMgr
{
public:
    CResourceMgr();
    virtual ~CResourceMgr();
    CResourceMgr(const CResourceMgr&) = delete;
    CResourceMgr& operator=(const CResourceMgr&) = delete;

    CScripting& GetScripting() { return m_Scripting; }
    CEventHandlers& GetEventHandlers() { return m_EventHandlers; }
    CCommandHandlers& GetCommandHandlers() { return m_CommandHandlers; }
    CDefineHandlers& GetDefineHandlers() { return m_DefineHandlers; }
    CTimerHandlers& GetTimerHandlers() { return m_TimerHandlers; }
    CKeyBinds& GetKeyBinds() { return m_KeyBinds; }
    CNativeModules& GetNativeModules() { return m_NativeModules; }
    ReflectedClass* GetResourceClass() const { return m_pResourceClass; }
    CEventType* GetOnResourceStart() const { return m_pOnResourceStart; }
    CEventType* GetOnResourceStop() const { return m_pOnResourceStop; }
    // On the server, resources run their server-side scripts and publish their client files.
    bool IsServer() const { return m_bServer; }

    // Resource names are not case-sensitive.
    static uint32_t GetResourceKey(const char* name);
    CResource* FindResourceByName(const char* name) const;
    // The cached resources, in cache order.
    std::vector<CResource*> GetResources() const;
    // Rescans "/resources" and reloads every meta.xml; resources that are gone or broken are dropped.
    void RefreshResources(bool log);
    void EnsureLoadedResource(const char* name, const std::string& folderPath, const std::string& archivePath,
                              bool log);
    // Stops every running resource and empties the cache.
    void ClearAllResources();

    virtual CResource* NewResource(const char* name);
    // Tells whoever watches resources (clients, on the server) that one started or stopped.
    virtual void RefreshResourceState(CResource* resource);
    virtual void RemoveThingsAssociatedWithResource(CResource* resource);
    virtual bool LoadMap(const CElementChunk* map, CResource* resource);

protected:
    void SetServer(bool server) { m_bServer = server; }

private:
    struct tScan;
    static bool ScanEntry(const tDirectoryEntry& entry, void* userData);
    // Stops and releases a cached resource; the warning (with its name) is logged first when given.
    void DropResource(uint32_t key, const char* warning);

    // Declared first so that it outlives every registry that registered into it.
    CScripting m_Scripting;
    CEventHandlers m_EventHandlers;
    CCommandHandlers m_CommandHandlers;
    CDefineHandlers m_DefineHandlers;
    CTimerHandlers m_TimerHandlers;
    CKeyBinds m_KeyBinds;
    CXmlInterface m_XmlInterface;
    // Unloaded in the destructor once the resources are gone: module code may run until then.
    CNativeModules m_NativeModules{&m_Scripting};
    ReflectedClass* m_pResourceClass = nullptr;
    CEventType* m_pOnResourceStart = nullptr;
    CEventType* m_pOnResourceStop = nullptr;
    // One counted reference per resource.
    std::unordered_map<uint32_t, CResource*> m_Resources;
    bool m_bServer = false;
};
} // namespace Zenthic3D
