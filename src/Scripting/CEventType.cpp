/*
 * Holds one event's handlers and runs them. Trigger wraps the arguments in a plain or cancellable
 * event object. TriggerWithEvent checks the argument count, finds the source object and calls the
 * handlers in registration order. The Remove methods drop handlers by resource or by source. The
 * event classes come from the owning CEventHandlers, so Trigger needs that owner alive, and
 * destroying a type removes every handler it holds.
 */
#include <Scripting/CEvent.h>
#include <Scripting/CEventHandler.h>
#include <Scripting/CEventHandlers.h>
#include <Scripting/CEventType.h>

#include <Engine/Context.h>
#include <Engine/ZenthicAssert.h>

namespace Zenthic3D
{
// A null description is stored as an empty string; a requiredArguments of -1 turns off the
// argument-count check.
CEventType::CEventType(CEventHandlers* owner, uint32_t key, const char* name, const char* description,
                       int32_t requiredArguments, bool cancellable)
    : m_pOwner(owner), m_Key(key), m_Name(name), m_Description(description ? description : ""),
      m_RequiredArguments(requiredArguments), m_bCancellable(cancellable)
{
}

CEventType::~CEventType()
{
    // A null resource matches every handler, so all of them are removed.
    RemoveHandlers(nullptr);
}

bool CEventType::Trigger(const CArgumentArray& arguments)
{
    // The event is created per trigger, and Release after dispatch ends this call's hold on it.
    auto* event = new CEvent(this, m_pOwner->GetEventClass());
    bool ran = TriggerWithEvent(event, arguments);
    event->Release();
    return ran;
}

bool CEventType::Trigger(const CArgumentArray& arguments, bool& prevented)
{
    // A non-cancellable event still runs here with a cancellable event object; the warning is the
    // only difference.
    if (!m_bCancellable)
        GLogMessage(LOG_WARNING, "Trigger: Event '%s' used with 'preventDefault' but not registered that way",
                    m_Name.c_str());
    auto* event = new CCancellableEvent(this, m_pOwner->GetCancellableEventClass());
    bool ran = TriggerWithEvent(event, arguments);
    // Read before Release, while this call still holds the event.
    prevented = event->IsDefaultPrevented();
    event->Release();
    return ran;
}

bool CEventType::TriggerWithEvent(CEvent* event, const CArgumentArray& arguments)
{
    // Too few arguments only warns: with 2 required and 1 given, the handlers still run.
    if (m_RequiredArguments != -1 && static_cast<int64_t>(arguments.GetCount()) < m_RequiredArguments)
        GLogMessage(LOG_WARNING,
                    "TriggerWithEvent: Event '%s' triggered with %d arguments but requires %d arguments",
                    m_Name.c_str(), static_cast<int>(arguments.GetCount()), m_RequiredArguments);
    CBaseObject* source = nullptr;
    // Source stays null when no index is set, when the index is past the last argument, or when
    // that argument is null.
    if (m_SourceIndex >= 0 && static_cast<size_t>(m_SourceIndex) < arguments.GetCount())
    {
        const CArgument* pSourceArgument = arguments.GetAt(static_cast<size_t>(m_SourceIndex));
        if (!pSourceArgument->IsNull() && ZASSERT(pSourceArgument->IsObject()))
            source = pSourceArgument->ToObject();
    }
    bool ran = false;
    m_Handlers.Dispatch(
        [&](CEventHandler& handler)
        {
            CBaseObject* handlerSource = handler.GetSource();
            // A handler bound to an object runs only when that object is this trigger's source,
            // while unbound handlers always run. For example, with source A, a handler bound to B
            // is skipped and handlers bound to A or to nothing run.
            if (handlerSource && handlerSource != source)
                return;
            handler.Execute(event, nullptr, arguments);
            ran = true;
        });
    return ran;
}

void CEventType::AddHandler(CEventHandler* handler)
{
    // The list takes ownership, and appending keeps registration order.
    m_Handlers.AddLast(std::unique_ptr<CEventHandler>(handler));
}

int CEventType::RemoveHandlers(CResource* resource)
{
    return m_Handlers.Remove([resource](const CEventHandler& h)
                             { return !resource || h.GetResource() == resource; });
}

int CEventType::RemoveHandlersWithSource(CBaseObject* source, CResource* resource)
{
    // A null source removes nothing, unlike a null resource, which matches any resource.
    if (!source)
        return 0;
    return m_Handlers.Remove(
        [source, resource](const CEventHandler& h)
        { return h.GetSource() == source && (!resource || h.GetResource() == resource); });
}
} // namespace Zenthic3D
