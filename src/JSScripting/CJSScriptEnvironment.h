// The JavaScript of one resource: a global object in a realm of its own. The realm holds one reference
// on the environment, so the object outlives Destroy() until the collector has destroyed the realm.
#pragma once

#include <JSScripting/CJSRootHolder.h>

#include <Engine/CBaseObject.h>
#include <Engine/CScriptEnvironment.h>

#include <jsapi.h>

#include <optional>
#include <string>

namespace Zenthic3D
{
class CJSScriptEnvironment final : public CBaseObject, public CScriptEnvironment, public CJSRootHolder
{
public:
    // `name` is the resource's, for the log.
    CJSScriptEnvironment(CJSScripting* scripting, const char* name);

    // Unroots the global and drops the resource's reference; the resource is forgotten.
    void Destroy() override;
    bool DoFile(Stream* stream, const char* fileName) override;

    // Null after Destroy() or once the machine has gone.
    JSObject* GetGlobal() const { return m_Global ? m_Global->get() : nullptr; }
    bool IsDestroyed() const { return m_bDestroyed; }
    const std::string& GetName() const { return m_Name; }
    void SetGlobal(JSContext* context, JSObject* global) { m_Global.emplace(context, global); }
    // Called when the collector destroys the environment's realm.
    void ReleaseRealm() { Release(); }

protected:
    void ReleaseRoots() override { m_Global.reset(); }

private:
    std::optional<JS::PersistentRootedObject> m_Global;
    std::string m_Name;
    bool m_bDestroyed = false;
};
} // namespace Zenthic3D
