#include <Scripting/CCommandHandlers.h>
#include <Scripting/CResourceCommandHandlers.h>
#include <Scripting/CResourceMgr.h>

#include <Engine/Strong.h>

namespace Zenthic3D
{
namespace
{
struct tReplies
{
    const char* m_pszDone;
    const char* m_pszFailed;
};

const tReplies REPLIES[] = {
    {"Started resource %s", "Failed to start resource %s"},
    {"Stopped resource %s", "Failed to stop resource %s"},
    {"Restarted resource %s", "Failed to restart resource %s"},
};
} // namespace

bool CResourceCommandHandler::Apply(CResource* resource)
{
    switch (m_Operation)
    {
    case START:
        if (resource->IsRunning() || !resource->Start())
            return false;
        m_pManager->RefreshResourceState(resource);
        return true;
    case STOP:
        if (!resource->IsRunning() || !resource->Stop(false))
            return false;
        m_pManager->RefreshResourceState(resource);
        return true;
    case RESTART:
    {
        if (!resource->IsRunning())
            return false;
        bool restarted = resource->Restart();
        m_pManager->RefreshResourceState(resource);
        return restarted;
    }
    }
    return false;
}

void CResourceCommandHandler::Execute(const char*, const char* parameters, CBaseObject*)
{
    Logger* logger = GetOwner()->GetLogger();
    if (!parameters || !parameters[0])
    {
        logger->LogFormatted(LOG_ERROR, "No resource specified!");
        return;
    }
    Strong<CResource> resource = Strong<CResource>::Retain(m_pManager->FindResourceByName(parameters));
    if (!resource)
    {
        logger->LogFormatted(LOG_ERROR, "Unable to find the resource %s!", parameters);
        return;
    }
    // A start that was not even attempted leaves no garbage behind.
    bool collect = m_Operation != START || !resource->IsRunning();
    const tReplies& replies = REPLIES[m_Operation];
    if (Apply(resource.Get()))
        logger->LogFormatted(LOG_INFO, replies.m_pszDone, parameters);
    else
        logger->LogFormatted(LOG_ERROR, replies.m_pszFailed, parameters);
    if (collect)
        m_pManager->GetScripting().CollectGarbage();
}

void CStopAllResourcesCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
    int stopped = 0;
    for (CResource* resource : m_pManager->GetResources())
    {
        if (resource->IsRunning() && resource->Stop(false))
            ++stopped;
    }
    m_pManager->GetScripting().CollectGarbage();
    GetOwner()->GetLogger()->LogFormatted(LOG_INFO, "Stopped %d resources", stopped);
}

void CRefreshResourcesCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
    m_pManager->RefreshResources(true);
}
} // namespace Zenthic3D
