/*
 * Decides whether a key report concerns a bind and runs script binds. Matches filters by key
 * direction and repeat count. CScriptKeyBind::Execute calls the stored function with the event
 * and, when the owner asks for it, the client.
 */
#include <Scripting/CKeyBind.h>
#include <Scripting/CKeyBinds.h>
#include <Scripting/CKeyEvent.h>

#include <Engine/CArgumentArray.h>

namespace Zenthic3D
{
CKeyBind::CKeyBind(CKeyBinds* owner, CResource* resource, int32_t keyCode, int32_t keyState, bool allowRepeat)
    : m_pOwner(owner), m_pResource(resource), m_KeyCode(keyCode), m_KeyState(keyState),
      m_bAllowRepeat(allowRepeat)
{
}

bool CKeyBind::Matches(const CKeyEvent& event) const
{
    // For example, a held key reporting repeat 3 is refused unless allowRepeat was set.
    if (event.GetRepeat() >= 1 && !m_bAllowRepeat)
        return false;
    // BOTH matches either direction; otherwise PRESSED needs a key-down report and RELEASED needs
    // a key-up one.
    return m_KeyState == KEY_STATE_BOTH ||
           m_KeyState == (event.IsDown() ? KEY_STATE_PRESSED : KEY_STATE_RELEASED);
}

CScriptKeyBind::CScriptKeyBind(CKeyBinds* owner, CResource* resource, int32_t keyCode, int32_t keyState,
                               bool allowRepeat, CFunction* function)
    : CKeyBind(owner, resource, keyCode, keyState, allowRepeat)
{
    m_pFunction = function;
}

void CScriptKeyBind::Execute(CBaseObject* client, CKeyEvent* event)
{
    // A bind with no function does nothing.
    if (!m_pFunction)
        return;
    // Room for two arguments: the event first, then the optional client, which may be null.
    CArgumentArray arguments(2);
    arguments.AddObject(event);
    if (GetOwner()->HasClientArgument())
        arguments.AddObject(client);
    // A script error is reported by the function's binding; the remaining binds still run.
    m_pFunction->Call(arguments, nullptr);
}
} // namespace Zenthic3D
