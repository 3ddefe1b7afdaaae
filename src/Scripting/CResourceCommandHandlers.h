// The console commands that start, stop, restart and rescan resources. Replies go through the command
// handlers' logger, so the remote console receives them too.
#pragma once

#include <Scripting/CCommandHandler.h>

namespace Zenthic3D
{
class CResource;
class CResourceMgr;

// "start", "stop" and "restart" of one named resource.
class CResourceCommandHandler : public CCommandHandler
{
public:
    enum eOperation
    {
        START,
        STOP,
        RESTART,
    };

    CResourceCommandHandler(CResourceMgr* manager, eOperation operation)
        : m_pManager(manager), m_Operation(operation)
    {
    }

    void Execute(const char* command, const char* parameters, CBaseObject* client) override;

private:
    bool Apply(CResource* resource);

    CResourceMgr* m_pManager;
    eOperation m_Operation;
};

// "stopall": stops every running resource; clients are not told.
class CStopAllResourcesCommandHandler : public CCommandHandler
{
public:
    explicit CStopAllResourcesCommandHandler(CResourceMgr* manager) : m_pManager(manager) {}
    void Execute(const char* command, const char* parameters, CBaseObject* client) override;

private:
    CResourceMgr* m_pManager;
};

// "refresh": rescans the resources folder.
class CRefreshResourcesCommandHandler : public CCommandHandler
{
public:
    explicit CRefreshResourcesCommandHandler(CResourceMgr* manager) : m_pManager(manager) {}
    void Execute(const char* command, const char* parameters, CBaseObject* client) override;

private:
    CResourceMgr* m_pManager;
};
} // namespace Zenthic3D
