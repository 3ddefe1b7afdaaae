// One handler attached to an event type, optionally bound to the object the event is about.
#pragma once

#include <Engine/CArgumentArray.h>
#include <Engine/CFunction.h>
#include <Engine/Strong.h>
#include <Engine/Weak.h>

namespace Zenthic3D
{
class CEvent;
class CResource;

class CEventHandler
{
public:
    CEventHandler(CBaseObject* source, CResource* resource) : m_pSource(source), m_pResource(resource) {}
    virtual ~CEventHandler() = default;
    CEventHandler(const CEventHandler&) = delete;
    CEventHandler& operator=(const CEventHandler&) = delete;

    virtual void Execute(CEvent* event, const char* name, const CArgumentArray& arguments) = 0;

    CBaseObject* GetSource() const { return m_pSource.Get(); }
    CResource* GetResource() const { return m_pResource; }

private:
    Weak<CBaseObject> m_pSource;
    CResource* m_pResource;
};

// Calls a script function with the event object followed by the event's arguments.
class CScriptEventHandler : public CEventHandler
{
public:
    CScriptEventHandler(CFunction* function, CBaseObject* source, CResource* resource);

    void Execute(CEvent* event, const char* name, const CArgumentArray& arguments) override;

private:
    Strong<CFunction> m_pFunction;
};
} // namespace Zenthic3D
