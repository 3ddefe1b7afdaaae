/*
 * Keeps key binds in one list per key code and gives scripts bindKey, unbindKey and unbindAllKeys,
 * each acting for the calling resource. ProcessKeyEvent turns a client's report into a KeyEvent
 * and passes it to Dispatch, which runs the matching binds of that key, newest first. Prune erases
 * lists that removal has emptied, but never while a dispatch is walking them, so Dispatch prunes
 * again once it finishes. The constructor runs RegisterFunctions, which also registers the
 * KeyEvent class the events use.
 */
#include <Scripting/CKeyBind.h>
#include <Scripting/CKeyBinds.h>
#include <Scripting/CKeyEvent.h>

#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Engine/Strong.h>

#include <algorithm>

namespace Zenthic3D
{
namespace
{
CKeyBinds* Owner(void* userData)
{
    return static_cast<CKeyBinds*>(userData);
}

bool BindKey(CNativeState* state, int argumentCount, void* userData)
{
    int32_t keyCode;
    int32_t keyState;
    CFunction* function;
    bool allowRepeat = false;
    // The fourth argument is read only when passed and otherwise means no repeats; any failed
    // check returns false without adding a bind.
    if (!state->CheckNumber(0, keyCode) || !state->CheckNumber(1, keyState) ||
        !state->CheckFunction(2, function) || (argumentCount > 3 && !state->CheckBoolean(3, allowRepeat)))
        return false;
    // The bind is tagged with the calling resource, so resource teardown and unbindAllKeys can
    // remove it.
    Owner(userData)->AddBind(std::make_unique<CScriptKeyBind>(Owner(userData), state->m_pResource, keyCode,
                                                              keyState, allowRepeat, function));
    state->m_RVal.AddBoolean(true);
    return true;
}

bool UnbindKey(CNativeState* state, int, void* userData)
{
    int32_t keyCode;
    if (!state->CheckNumber(0, keyCode))
        return false;
    // Scripts get true only when at least one matching bind was removed.
    state->m_RVal.AddBoolean(Owner(userData)->RemoveBinds(keyCode, state->m_pResource) > 0);
    return true;
}

bool UnbindAllKeys(CNativeState* state, int, void* userData)
{
    // Clears the calling resource's binds on every key code.
    Owner(userData)->RemoveHandlers(state->m_pResource);
    return true;
}
} // namespace

CKeyBinds::CKeyBinds(CScripting* scripting)
{
    RegisterFunctions(scripting);
}

CKeyBinds::~CKeyBinds() = default;

void CKeyBinds::AddBind(std::unique_ptr<CKeyBind> bind)
{
    int32_t keyCode = bind->GetKeyCode();
    // operator[] creates the key's list on its first bind, and AddFirst puts the new bind ahead of
    // the older ones.
    m_Binds[keyCode].AddFirst(std::move(bind));
}

int CKeyBinds::RemoveBinds(int32_t keyCode, CResource* resource)
{
    auto found = m_Binds.find(keyCode);
    if (found == m_Binds.end())
        return 0;
    int removed = Remove(found->second, resource);
    // Erases the list once nothing is left in it and no dispatch is walking it.
    Prune(found);
    return removed;
}

void CKeyBinds::RemoveHandlers(CResource* resource)
{
    for (auto entry = m_Binds.begin(); entry != m_Binds.end();)
    {
        Remove(entry->second, resource);
        // The next entry is taken before Prune, because erasing invalidates the iterator being
        // pruned.
        auto next = std::next(entry);
        Prune(entry);
        entry = next;
    }
}

size_t CKeyBinds::GetBindCount() const
{
    size_t count = 0;
    for (const auto& entry : m_Binds)
        count += entry.second.GetStoredCount();
    return count;
}

bool CKeyBinds::ProcessKeyEvent(CBaseObject* client, Stream* payload)
{
    CKeyEvent::Data data;
    if (!CKeyEvent::Read(payload, data))
        return false;
    // Strong keeps the event alive for the whole dispatch, even if a bind stores or drops it.
    Strong<CKeyEvent> event(new CKeyEvent(m_pKeyEventClass, data));
    Dispatch(client, event.Get());
    return true;
}

void CKeyBinds::Dispatch(CBaseObject* client, CKeyEvent* event)
{
    auto found = m_Binds.find(event->GetKeyCode());
    if (found == m_Binds.end())
        return;
    // The list stays where it is while binds add keys, but the iterator may not.
    found->second.Dispatch(
        [&](CKeyBind& bind)
        {
            if (bind.Matches(*event))
                bind.Execute(client, event);
        });
    // Binds removed during the walk could not be pruned then, so this second lookup prunes the
    // list after the walk has ended.
    found = m_Binds.find(event->GetKeyCode());
    if (found != m_Binds.end())
        Prune(found);
}

int CKeyBinds::Remove(BindList& binds, CResource* resource)
{
    return binds.Remove([resource](const CKeyBind& bind)
                        { return !resource || bind.GetResource() == resource; });
}

void CKeyBinds::Prune(std::unordered_map<int32_t, BindList>::iterator entry)
{
    // Erasing a list while a dispatch walks it would destroy the list under that walk.
    if (entry->second.GetStoredCount() == 0 && !entry->second.IsDispatching())
        m_Binds.erase(entry);
}

void CKeyBinds::RegisterFunctions(CScripting* scripting)
{
    ReflectedNamespace& global = scripting->m_Global;
    global.RegisterFunction("bindKey", "iic", BindKey, this);
    global.RegisterFunction("unbindKey", "i", UnbindKey, this);
    global.RegisterFunction("unbindAllKeys", "", UnbindAllKeys, this);
    // ProcessKeyEvent builds its events with this class.
    m_pKeyEventClass = CKeyEvent::RegisterClass(global);
}
} // namespace Zenthic3D
