/*
 * Links a native object to its wrapper. The link is stored in the wrapper's attachment slot and
 * registered with the machine. While the object is counted the wrapper is rooted; Destruct unroots
 * it. Finalize runs when the collector frees the wrapper: it deletes the link, and either
 * obliterates an object that nothing counts or drops the object's script reference.
 */
#include <JSScripting/CJSReferenceable.h>
#include <JSScripting/CJSScripting.h>
#include <JSScripting/CJSScriptingClass.h>

#include <Engine/CBaseObject.h>

#include <js/GCAPI.h>
#include <js/Object.h>

namespace Zenthic3D
{
CJSReferenceable::CJSReferenceable(CJSScripting* scripting, CBaseObject* object,
                                   CJSScriptingClass* scriptingClass, JS::HandleObject wrapper, bool sealed)
    : m_pScripting(scripting), m_pObject(object), m_pClass(scriptingClass), m_pWrapper(wrapper),
      m_bSealed(sealed)
{
    // A prototype is kept by its class.
    if (m_pObject)
        m_Root.emplace(scripting->GetContext(), wrapper);
    // FromWrapper reads this slot back; the destructor clears it so that a surviving wrapper finds
    // no link.
    JS::SetReservedSlot(wrapper, CJSScriptingClass::ATTACHMENT_SLOT, JS::PrivateValue(this));
    m_pScripting->AddAttachment(this);
}

CJSReferenceable::~CJSReferenceable()
{
    if (m_pWrapper)
        JS::SetReservedSlot(m_pWrapper, CJSScriptingClass::ATTACHMENT_SLOT, JS::UndefinedValue());
    // Unregistering from the machine comes after clearing the slot, and happens whether or not the
    // wrapper still exists.
    m_pScripting->RemoveAttachment(this);
}

bool CJSReferenceable::Destruct()
{
    m_Root.reset();
    // Returns true while the wrapper exists, so the object is kept until Finalize.
    return m_pWrapper != nullptr;
}

CJSReferenceable* CJSReferenceable::FromWrapper(JSObject* wrapper)
{
    if (!CJSScriptingClass::IsWrapper(wrapper))
        return nullptr;
    JS::Value link = JS::GetReservedSlot(wrapper, CJSScriptingClass::ATTACHMENT_SLOT);
    // An undefined slot means the link has already been destroyed.
    return link.isUndefined() ? nullptr : static_cast<CJSReferenceable*>(link.toPrivate());
}

JSObject* CJSReferenceable::GetWrapper() const
{
    // The pointer is weak, so reading it marks the wrapper live for any incremental collection in
    // progress.
    if (m_pWrapper)
        JS::ExposeObjectToActiveJS(m_pWrapper);
    return m_pWrapper;
}

void CJSReferenceable::UpdateWeakPointer(JSTracer* tracer)
{
    // A dying wrapper keeps its address until its finaliser clears it.
    JSObject* wrapper = m_pWrapper;
    // The local copy is updated first, so the field changes only when the wrapper survived and
    // perhaps moved.
    if (wrapper && JS_UpdateWeakPointerAfterGCUnbarriered(tracer, &wrapper))
        m_pWrapper = wrapper;
}

void CJSReferenceable::Finalize()
{
    m_pWrapper = nullptr;
    m_Root.reset();
    if (!m_pObject)
    {
        // A prototype link has no object, so it only deletes itself.
        delete this;
        return;
    }
    // A count at or below zero means nothing native holds the object, so the object goes along
    // with its wrapper.
    if (m_pObject->GetRefCount() <= 0)
    {
        // Deletes this link with the object.
        m_pObject->Obliterate();
        return;
    }
    // The object is still counted, so it stays; only the script's reference is dropped and the
    // link is deleted.
    m_pObject->RemoveJSScriptReference();
    delete this;
}
} // namespace Zenthic3D
