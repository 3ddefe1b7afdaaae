#include "CResourceMgr.h"
#include "MatrixClass.h"
#include "PlatformFunctions.h"
#include "ScriptConstants.h"
#include "ScriptStreamClass.h"
#include "TextReaderClass.h"
#include "VectorClasses.h"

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
} // namespace

CResourceMgr::CResourceMgr()
    : m_EventHandlers(WithUtilityClasses(&m_Scripting)), m_CommandHandlers(&m_Scripting),
      m_TimerHandlers(&m_Scripting), m_KeyBinds(&m_Scripting), m_XmlInterface(&m_Scripting)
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
