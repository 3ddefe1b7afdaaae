// Owner of the script services every resource uses: the script API registry with its machines, the
// events, commands, constants, timers and key binds, and the classes every script finds.
#pragma once

#include "CCommandHandlers.h"
#include "CEventHandlers.h"
#include "CKeyBinds.h"
#include "CTimerHandlers.h"
#include "CXmlInterface.h"

#include <Engine/CDefineHandlers.h>
#include <Engine/CScripting.h>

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

private:
    // Declared first so that it outlives every registry that registered into it.
    CScripting m_Scripting;
    CEventHandlers m_EventHandlers;
    CCommandHandlers m_CommandHandlers;
    CDefineHandlers m_DefineHandlers;
    CTimerHandlers m_TimerHandlers;
    CKeyBinds m_KeyBinds;
    CXmlInterface m_XmlInterface;
};
} // namespace Zenthic3D
