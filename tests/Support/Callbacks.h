// Native stand-ins for script functions and event handlers: they run a C++ body, so tests can watch
// what the server calls back and act from inside the call.
#pragma once

#include <Engine/CArgumentArray.h>
#include <Engine/CFunction.h>
#include <Scripting/CEvent.h>
#include <Scripting/CEventHandler.h>

#include <functional>
#include <utility>

namespace Zenthic3D
{
class CCallbackFunction : public CFunction
{
public:
    explicit CCallbackFunction(std::function<void(const CArgumentArray&)> body) : m_Body(std::move(body)) {}
    bool Call(const CArgumentArray& arguments, CReturnValue*) override
    {
        m_Body(arguments);
        return true;
    }

private:
    std::function<void(const CArgumentArray&)> m_Body;
};

// Bound to no source and no resource.
class CCallbackEventHandler : public CEventHandler
{
public:
    using Body = std::function<void(CEvent*, const CArgumentArray&)>;
    explicit CCallbackEventHandler(Body body) : CEventHandler(nullptr, nullptr), m_Body(std::move(body)) {}
    void Execute(CEvent* event, const char*, const CArgumentArray& arguments) override
    {
        m_Body(event, arguments);
    }

    // Prevents the default of a cancellable trigger.
    static void Prevent(CEvent* event)
    {
        if (auto* cancellable = dynamic_cast<CCancellableEvent*>(event))
            cancellable->PreventDefault();
    }

private:
    Body m_Body;
};
} // namespace Zenthic3D
