// Every event type of the server, keyed by the lower-cased CRC-32 of its name, and the script
// functions that attach handlers and trigger events.
#pragma once

#include <Scripting/CEventType.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Zenthic3D
{
class CScripting;
class ReflectedClass;

class CEventHandlers
{
public:
    explicit CEventHandlers(CScripting* scripting);
    ~CEventHandlers();
    CEventHandlers(const CEventHandlers&) = delete;
    CEventHandlers& operator=(const CEventHandlers&) = delete;

    static uint32_t GetKey(const char* name);
    // Null, creating nothing, when a type with the same key exists.
    CEventType* CreateEventType(const char* name, const char* description, int32_t requiredArguments,
                                bool cancellable);
    CEventType* GetEventType(const char* name) const;
    const std::unordered_map<uint32_t, std::unique_ptr<CEventType>>& GetEventTypes() const
    {
        return m_EventTypes;
    }

    // Every type drops the resource's handlers, or all handlers when there is none.
    void RemoveHandlers(CResource* resource);
    // Every type drops the handlers bound to the object.
    void RemoveHandlersWithSource(CBaseObject* source, CResource* resource);

    ReflectedClass* GetEventClass() const { return m_pEventClass; }
    ReflectedClass* GetCancellableEventClass() const { return m_pCancellableEventClass; }

private:
    void RegisterFunctions(CScripting* scripting);

    std::unordered_map<uint32_t, std::unique_ptr<CEventType>> m_EventTypes;
    ReflectedClass* m_pEventClass;
    ReflectedClass* m_pCancellableEventClass;
};
} // namespace Zenthic3D
