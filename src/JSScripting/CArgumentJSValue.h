// A script value with no engine equivalent (a plain object, say), kept alive for as long as the
// value travels through the engine.
#pragma once

#include <JSScripting/CJSRootHolder.h>

#include <Engine/CArgument.h>

#include <jsapi.h>

#include <optional>

namespace Zenthic3D
{
class CArgumentJSValue final : public CArgument, public CJSRootHolder
{
public:
    CArgumentJSValue(CJSScripting* scripting, JS::HandleValue value);

    // Undefined once the machine has gone.
    JS::Value GetValue() const;

    CArgument* Clone() const override;

protected:
    void ReleaseRoots() override { m_Value.reset(); }

private:
    std::optional<JS::PersistentRootedValue> m_Value;
};
} // namespace Zenthic3D
