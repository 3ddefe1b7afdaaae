// The link between a native object and its wrapper object. While the object is counted the wrapper
// is rooted, so every push gives the same wrapper; once the count drops to zero the wrapper decides:
// the object lives until the collector frees the wrapper.
#pragma once

#include <Engine/IUserData.h>

#include <jsapi.h>

#include <optional>

namespace Zenthic3D
{
class CBaseObject;
class CJSScripting;
class CJSScriptingClass;

class CJSReferenceable final : public IUserData
{
public:
    // `object` is null for a class prototype, which has a link of its own but no native object.
    CJSReferenceable(CJSScripting* scripting, CBaseObject* object, CJSScriptingClass* scriptingClass,
                     JS::HandleObject wrapper, bool sealed);
    // A wrapper that outlives the link becomes an empty shell.
    ~CJSReferenceable() override;

    // The count dropped to zero: unroots the wrapper and keeps the object while the wrapper exists.
    bool Destruct() override;

    static CJSReferenceable* FromWrapper(JSObject* wrapper);
    CBaseObject* GetObject() const { return m_pObject; }
    CJSScriptingClass* GetClass() const { return m_pClass; }
    bool IsSealed() const { return m_bSealed; }
    void Seal() { m_bSealed = true; }
    // The wrapper, read for a script; null once collected.
    JSObject* GetWrapper() const;

    void UpdateWeakPointer(JSTracer* tracer);
    void ReleaseRoot() { m_Root.reset(); }
    // The collector frees the wrapper: the link goes, and the object too when nothing counts it.
    void Finalize();

private:
    CJSScripting* m_pScripting;
    CBaseObject* m_pObject;
    CJSScriptingClass* m_pClass;
    std::optional<JS::PersistentRootedObject> m_Root;
    // Updated after every collection; cleared when the wrapper is finalised.
    JSObject* m_pWrapper;
    bool m_bSealed;
};
} // namespace Zenthic3D
