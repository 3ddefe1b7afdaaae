// The object scripts receive as the first argument of an event handler; a new one per trigger.
#pragma once

#include <Engine/CBaseObject.h>

namespace Zenthic3D
{
class CEventType;

class CEvent : public CBaseObject
{
public:
    CEvent(CEventType* type, ReflectedClass* reflectedClass) : m_pType(type)
    {
        SetReflectedClass(reflectedClass);
    }

    CEventType* GetType() const { return m_pType; }

private:
    CEventType* m_pType;
};

// An event whose handlers may prevent what the triggering code would do next.
class CCancellableEvent : public CEvent
{
public:
    using CEvent::CEvent;

    void PreventDefault() { m_bPrevented = true; }
    bool IsDefaultPrevented() const { return m_bPrevented; }

private:
    bool m_bPrevented = false;
};
} // namespace Zenthic3D
