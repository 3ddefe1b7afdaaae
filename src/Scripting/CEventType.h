// A named event: its handlers in registration order and the rules a trigger follows.
#pragma once

#include <Engine/CArgumentArray.h>
#include <Engine/CHandlerList.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Zenthic3D
{
class CBaseObject;
class CEvent;
class CEventHandler;
class CEventHandlers;
class CResource;

class CEventType
{
public:
    CEventType(CEventHandlers* owner, uint32_t key, const char* name, const char* description,
               int32_t requiredArguments, bool cancellable);
    ~CEventType();

    // True when at least one handler ran.
    bool Trigger(const CArgumentArray& arguments);
    // Cancellable form: `prevented` tells whether a handler prevented the default.
    bool Trigger(const CArgumentArray& arguments, bool& prevented);
    bool TriggerWithEvent(CEvent* event, const CArgumentArray& arguments);

    void AddHandler(CEventHandler* handler);
    // Every handler of the resource, or every handler when there is none; the number removed.
    int RemoveHandlers(CResource* resource);
    // The handlers bound to the object (only the resource's when one is given).
    int RemoveHandlersWithSource(CBaseObject* source, CResource* resource);

    uint32_t GetKey() const { return m_Key; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetDescription() const { return m_Description; }
    int32_t GetRequiredArguments() const { return m_RequiredArguments; }
    bool IsCancellable() const { return m_bCancellable; }
    // The argument the event is about; -1 when handlers cannot be bound.
    int32_t GetSourceIndex() const { return m_SourceIndex; }
    void SetSourceIndex(int32_t index) { m_SourceIndex = index; }
    size_t GetHandlerCount() const { return m_Handlers.GetCount(); }

private:
    CEventHandlers* m_pOwner;
    // In registration order.
    CHandlerList<CEventHandler> m_Handlers;
    uint32_t m_Key;
    std::string m_Name;
    std::string m_Description;
    int32_t m_RequiredArguments;
    bool m_bCancellable;
    int32_t m_SourceIndex = -1;
};
} // namespace Zenthic3D
