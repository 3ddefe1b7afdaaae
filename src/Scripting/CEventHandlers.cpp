/*
 * Keeps the registry of event types, keyed by a hash of each name, and exposes it to scripts.
 * addEvent creates types. The add, remove, bind and unbind functions attach or detach handlers
 * tagged with the calling resource. triggerEvent runs a type's handlers with the caller's extra
 * arguments. RegisterFunctions also creates the script classes Event and CancellableEvent, whose
 * preventDefault and isDefaultPrevented act on the event object a handler receives. Each native
 * reaches this registry through the user data it was registered with.
 */
#include <Scripting/CEvent.h>
#include <Scripting/CEventHandler.h>
#include <Scripting/CEventHandlers.h>

#include <Engine/CNativeState.h>
#include <Engine/CRC32Hash.h>
#include <Engine/CScripting.h>
#include <Engine/Context.h>

namespace Zenthic3D
{
namespace
{
CEventHandlers* Owner(void* userData)
{
    return static_cast<CEventHandlers*>(userData);
}

// addEvent(name[, requiredArguments]) creates a cancellable type with an empty description when
// the name is new. An existing type is kept unchanged, and the result is whether the type exists
// afterwards.
bool AddEvent(CNativeState* state, int argumentCount, void* userData)
{
    const char* name;
    // -1 stands for no fixed argument count when the script omits it.
    int32_t requiredArguments = -1;
    if (!state->CheckString(0, name) || (argumentCount > 1 && !state->CheckNumber(1, requiredArguments)))
        return false;
    if (!Owner(userData)->GetEventType(name))
        Owner(userData)->CreateEventType(name, "", requiredArguments, true);
    state->m_RVal.AddBoolean(Owner(userData)->GetEventType(name) != nullptr);
    return true;
}

bool AddEventHandler(CNativeState* state, int, void* userData)
{
    const char* name;
    CFunction* function;
    if (!state->CheckString(0, name) || !state->CheckFunction(1, function))
        return false;
    CEventType* type = Owner(userData)->GetEventType(name);
    // A missing event type is only a warning and a false result here, whereas bindEventHandler
    // raises a script error for the same case.
    if (!type)
    {
        GLogMessage(LOG_WARNING, "AddEventHandler: Event '%s' doesn't exist", name);
        state->m_RVal.AddBoolean(false);
        return true;
    }
    // Registered with no source object, tagged with the calling resource so removeEventHandler and
    // RemoveHandlers can find it.
    type->AddHandler(new CScriptEventHandler(function, nullptr, state->m_pResource));
    state->m_RVal.AddBoolean(true);
    return true;
}

bool RemoveEventHandler(CNativeState* state, int, void* userData)
{
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    CEventType* type = Owner(userData)->GetEventType(name);
    // Removes every handler of the calling resource on that type, not one function; the result is
    // true only when at least one was removed.
    state->m_RVal.AddBoolean(type && type->RemoveHandlers(state->m_pResource) > 0);
    return true;
}

bool BindEventHandler(CNativeState* state, int, void* userData)
{
    const char* name;
    CBaseObject* source;
    CFunction* function;
    if (!state->CheckString(0, name) || !state->CheckReferenceable(1, source) ||
        !state->CheckFunction(2, function))
        return false;
    CEventType* type = Owner(userData)->GetEventType(name);
    if (!type)
        return state->Error("Event '%s' doesn't exist", name);
    // A source index of -1 marks a type to which handlers cannot be bound per object.
    if (type->GetSourceIndex() == -1)
        return state->Error("Event '%s' is not bindable", name);
    type->AddHandler(new CScriptEventHandler(function, source, state->m_pResource));
    state->m_RVal.AddBoolean(true);
    return true;
}

bool UnbindEventHandler(CNativeState* state, int, void* userData)
{
    const char* name;
    CBaseObject* source;
    if (!state->CheckString(0, name) || !state->CheckReferenceable(1, source))
        return false;
    CEventType* type = Owner(userData)->GetEventType(name);
    // Only the calling resource's handlers bound to that object are removed.
    state->m_RVal.AddBoolean(type && type->RemoveHandlersWithSource(source, state->m_pResource) > 0);
    return true;
}

bool TriggerEvent(CNativeState* state, int argumentCount, void* userData)
{
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    // The second argument may be absent or null; otherwise it must pass the object reference
    // check.
    const CArgument* source = state->GetArgument(1);
    CBaseObject* sourceObject;
    if (source && !source->IsNull() && !state->CheckReferenceable(1, sourceObject))
        return false;
    CEventType* type = Owner(userData)->GetEventType(name);
    if (!type)
        return state->Error("Event '%s' doesn't exist", name);
    // Arguments from index 2 on are forwarded. Example: triggerEvent("onHit", obj, 5, "head") has
    // four arguments and forwards two, 5 and "head".
    CArgumentArray arguments(argumentCount > 2 ? static_cast<size_t>(argumentCount - 2) : 0);
    for (int i = 2; i < argumentCount; ++i)
        arguments.Add(state->GetArgument(i));
    // Starts false, so the script gets false unless Trigger sets it.
    bool prevented = false;
    type->Trigger(arguments, prevented);
    state->m_RVal.AddBoolean(prevented);
    return true;
}

bool PreventDefault(CNativeState* state, int, void* userData)
{
    CCancellableEvent* event;
    // The native returns false when GetThis does not yield a CancellableEvent for the call's
    // instance.
    if (!state->GetThis(Owner(userData)->GetCancellableEventClass(), event))
        return false;
    event->PreventDefault();
    return true;
}

bool IsDefaultPrevented(CNativeState* state, int, void* userData)
{
    CCancellableEvent* event;
    if (!state->GetThis(Owner(userData)->GetCancellableEventClass(), event))
        return false;
    state->m_RVal.AddBoolean(event->IsDefaultPrevented());
    return true;
}
} // namespace

CEventHandlers::CEventHandlers(CScripting* scripting)
{
    RegisterFunctions(scripting);
}

CEventHandlers::~CEventHandlers() = default;

uint32_t CEventHandlers::GetKey(const char* name)
{
    return CRC32Hash::Calculate(name, CRC32Hash::UNTIL_NUL, true);
}

CEventType* CEventHandlers::CreateEventType(const char* name, const char* description,
                                            int32_t requiredArguments, bool cancellable)
{
    uint32_t key = GetKey(name);
    // A taken name yields null rather than the existing type, which is why addEvent checks
    // GetEventType first.
    if (m_EventTypes.count(key))
        return nullptr;
    auto type = std::make_unique<CEventType>(this, key, name, description, requiredArguments, cancellable);
    // The map owns the new type; the returned pointer refers to the stored object.
    return m_EventTypes.emplace(key, std::move(type)).first->second.get();
}

CEventType* CEventHandlers::GetEventType(const char* name) const
{
    auto it = m_EventTypes.find(GetKey(name));
    return it == m_EventTypes.end() ? nullptr : it->second.get();
}

void CEventHandlers::RemoveHandlers(CResource* resource)
{
    // Each type removes its own entries, so one call clears a resource's handlers from every event
    // type.
    for (const auto& entry : m_EventTypes)
        entry.second->RemoveHandlers(resource);
}

void CEventHandlers::RemoveHandlersWithSource(CBaseObject* source, CResource* resource)
{
    for (const auto& entry : m_EventTypes)
        entry.second->RemoveHandlersWithSource(source, resource);
}

void CEventHandlers::RegisterFunctions(CScripting* scripting)
{
    ReflectedNamespace& global = scripting->m_Global;
    global.RegisterFunction("addEvent", "s|i", AddEvent, this);
    global.RegisterFunction("addEventHandler", "sc", AddEventHandler, this);
    global.RegisterFunction("removeEventHandler", "s", RemoveEventHandler, this);
    global.RegisterFunction("bindEventHandler", "sxc", BindEventHandler, this);
    global.RegisterFunction("unbindEventHandler", "sx", UnbindEventHandler, this);
    // "s|x*" means the name, then an optional object, then any number of further arguments.
    global.RegisterFunction("triggerEvent", "s|x*", TriggerEvent, this);
    m_pEventClass = global.NewClass("Event");
    // CancellableEvent is registered as a child of Event, and only it gets these two methods; "t"
    // marks them as called on an instance.
    m_pCancellableEventClass = global.NewClass("CancellableEvent", m_pEventClass);
    m_pCancellableEventClass->RegisterFunction("preventDefault", "t", PreventDefault, this);
    m_pCancellableEventClass->RegisterFunction("isDefaultPrevented", "t", IsDefaultPrevented, this);
}
} // namespace Zenthic3D
