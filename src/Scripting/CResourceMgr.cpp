#include <Scripting/CResourceMgr.h>
#include <Scripting/MatrixClass.h>
#include <Scripting/PlatformFunctions.h>
#include <Scripting/ResourceScriptFunctions.h>
#include <Scripting/ScriptConstants.h>
#include <Scripting/ScriptStreamClass.h>
#include <Scripting/TextReaderClass.h>
#include <Scripting/VectorClasses.h>

#include <Engine/CFileSystem.h>
#include <Engine/CRC32Hash.h>
#include <Engine/Context.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <strings.h>

namespace Zenthic3D
{
namespace
{
// The platform namespaces and the value classes come first in the registry, before the classes of
// the services.
CScripting* WithUtilityClasses(CScripting* scripting)
{
    RegisterSDLFunctions(scripting);
    RegisterStreamClass(scripting);
    RegisterTextReaderClass(scripting);
    RegisterMatrixClass(scripting);
    RegisterVectorClasses(scripting);
    return scripting;
}

bool IsGroupName(const char* name)
{
    size_t length = strlen(name);
    return length >= 2 && name[0] == '[' && name[length - 1] == ']';
}

// The name without a ".tar" extension (any letter case), or null for any other file.
bool GetArchiveResourceName(const char* fileName, std::string& name)
{
    const char* dot = strrchr(fileName, '.');
    if (!dot || strcasecmp(dot + 1, "tar") != 0)
        return false;
    name.assign(fileName, static_cast<size_t>(dot - fileName));
    return true;
}
} // namespace

// What one scan of the resources folder found.
struct CResourceMgr::tScan
{
    CResourceMgr* m_pManager;
    std::set<std::string> m_Found;
};

CResourceMgr::CResourceMgr()
    : m_EventHandlers(WithUtilityClasses(&m_Scripting)), m_CommandHandlers(&m_Scripting),
      m_TimerHandlers(&m_Scripting), m_KeyBinds(&m_Scripting), m_XmlInterface(&m_Scripting)
{
    m_Scripting.m_pDefineHandlers = &m_DefineHandlers;
    DefineScriptConstants(&m_DefineHandlers);
    m_pResourceClass = RegisterResourceFunctions(this);
    m_pOnResourceStart =
        m_EventHandlers.CreateEventType("OnResourceStart", "Called when a resource starts", 1, true);
    m_pOnResourceStart->SetSourceIndex(0);
    m_pOnResourceStop =
        m_EventHandlers.CreateEventType("OnResourceStop", "Called when a resource stops", 2, true);
    m_pOnResourceStop->SetSourceIndex(0);
    m_CommandHandlers.SetPrivilegeCheck([](CResource* resource)
                                        { return resource && resource->IsPrivileged(); });
}

CResourceMgr::~CResourceMgr()
{
    ClearAllResources();
    // Timers hold functions of the script machines: they go before anything else.
    m_TimerHandlers.RemoveTimers();
    // Values still held above may be modules' objects, whose destructors are module code.
    m_NativeModules.UnloadAll();
}

uint32_t CResourceMgr::GetResourceKey(const char* name)
{
    return CRC32Hash::Calculate(name, CRC32Hash::UNTIL_NUL, true);
}

CResource* CResourceMgr::FindResourceByName(const char* name) const
{
    auto it = m_Resources.find(GetResourceKey(name));
    return it == m_Resources.end() ? nullptr : it->second;
}

std::vector<CResource*> CResourceMgr::GetResources() const
{
    std::vector<CResource*> resources;
    resources.reserve(m_Resources.size());
    for (const auto& entry : m_Resources)
        resources.push_back(entry.second);
    return resources;
}

CResource* CResourceMgr::NewResource(const char* name)
{
    return new CResource(this, name);
}

void CResourceMgr::RefreshResourceState(CResource*) {}

void CResourceMgr::RemoveThingsAssociatedWithResource(CResource*) {}

bool CResourceMgr::LoadMap(const CElementChunk*, CResource*)
{
    return true;
}

bool CResourceMgr::ScanEntry(const tDirectoryEntry& entry, void* userData)
{
    auto* scan = static_cast<tScan*>(userData);
    if (entry.name[0] == '.')
        return true;
    std::string path = std::string(entry.directory) + "/" + entry.name;
    if (entry.isDirectory && IsGroupName(entry.name))
        return GGlobal::m_pContext->GetFileSystem()->Enumerate(path.c_str(), ScanEntry, scan);
    std::string name;
    if (entry.isDirectory)
    {
        scan->m_pManager->EnsureLoadedResource(entry.name, path, "", true);
        scan->m_Found.insert(entry.name);
    }
    else if (entry.isFile && GetArchiveResourceName(entry.name, name))
    {
        scan->m_pManager->EnsureLoadedResource(name.c_str(), "", path, true);
        scan->m_Found.insert(name);
    }
    return true;
}

void CResourceMgr::EnsureLoadedResource(const char* name, const std::string& folderPath,
                                        const std::string& archivePath, bool log)
{
    if (CResource* resource = FindResourceByName(name))
    {
        resource->SetPaths(folderPath, archivePath);
        return;
    }
    CResource* resource = NewResource(name);
    resource->SetPaths(folderPath, archivePath);
    m_Resources.emplace(GetResourceKey(name), resource);
    if (log)
        GLogMessage(LOG_INFO, "Found new resource %s", name);
}

void CResourceMgr::DropResource(uint32_t key, const char* warning)
{
    auto it = m_Resources.find(key);
    if (it == m_Resources.end())
        return;
    CResource* resource = it->second;
    if (warning)
        GLogMessage(LOG_WARNING, warning, resource->GetName().c_str());
    if (resource->IsRunning())
        resource->Stop(false);
    m_Resources.erase(key);
    resource->Release();
}

void CResourceMgr::RefreshResources(bool log)
{
    GLogMessage(LOG_INFO, "Scanning resources...");
    for (const auto& entry : m_Resources)
    {
        entry.second->SetPaths("", "");
        entry.second->CloseArchive();
    }
    tScan scan{this, {}};
    if (GGlobal::m_pContext->GetFileSystem()->Enumerate("/resources", ScanEntry, &scan))
    {
        for (CResource* resource : GetResources())
        {
            if (scan.m_Found.count(resource->GetName()) == 0)
            {
                if (log)
                    GLogMessage(LOG_INFO, "Removing resource %s", resource->GetName().c_str());
                DropResource(GetResourceKey(resource->GetName().c_str()), nullptr);
            }
        }
    }
    GLogMessage(LOG_INFO, "Loading resources...");
    for (CResource* resource : GetResources())
    {
        uint32_t key = GetResourceKey(resource->GetName().c_str());
        // A failed load may already have dropped it, when its scripts reach the manager.
        if (FindResourceByName(resource->GetName().c_str()) == resource && !resource->LoadMeta(m_bServer))
            DropResource(key, "Failed to load resource %s!");
    }
    GLogMessage(LOG_INFO, "%d resources in the resource cache", static_cast<int>(m_Resources.size()));
}

void CResourceMgr::ClearAllResources()
{
    for (CResource* resource : GetResources())
    {
        if (resource->IsRunning())
            resource->Stop(false);
    }
    std::vector<CResource*> resources = GetResources();
    m_Resources.clear();
    for (CResource* resource : resources)
        resource->Release();
    m_Scripting.CollectGarbage();
}
} // namespace Zenthic3D
