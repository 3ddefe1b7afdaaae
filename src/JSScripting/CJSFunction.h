// A script function kept by native code (an event handler, a timer), called in the environment it
// came from.
#pragma once

#include <JSScripting/CJSRootHolder.h>

#include <Engine/CFunction.h>
#include <Engine/Strong.h>

#include <jsapi.h>

#include <optional>

namespace Zenthic3D
{
class CJSScriptEnvironment;

class CJSFunction final : public CFunction, public CJSRootHolder
{
public:
    CJSFunction(CJSScripting* scripting, JS::HandleObject function, CJSScriptEnvironment* environment);

    // Fails without calling once the environment was destroyed or the machine has gone.
    bool Call(const CArgumentArray& arguments, CReturnValue* result) override;

protected:
    void ReleaseRoots() override { m_Function.reset(); }

private:
    std::optional<JS::PersistentRootedObject> m_Function;
    Strong<CJSScriptEnvironment> m_pEnvironment;
};
} // namespace Zenthic3D
