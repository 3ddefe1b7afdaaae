#include "CResourceMgr.h"
#include "ScriptConstants.h"

namespace Zenthic3D
{
CResourceMgr::CResourceMgr()
    : m_EventHandlers(&m_Scripting), m_CommandHandlers(&m_Scripting), m_TimerHandlers(&m_Scripting),
      m_KeyBinds(&m_Scripting)
{
    m_Scripting.m_pDefineHandlers = &m_DefineHandlers;
    DefineScriptConstants(&m_DefineHandlers);
    m_EventHandlers.CreateEventType("OnResourceStart", "Called when a resource starts", 1, true)
        ->SetSourceIndex(0);
    m_EventHandlers.CreateEventType("OnResourceStop", "Called when a resource stops", 2, true)
        ->SetSourceIndex(0);
}

CResourceMgr::~CResourceMgr()
{
    // Timers hold functions of the script machines: they go before anything else.
    m_TimerHandlers.RemoveTimers();
}
} // namespace Zenthic3D
