// A reflected class in JavaScript: its engine class, prototype and constructor. Kept in the reflected
// class's user-data slot under the machine's id; "Referenceable", the root of every wrapper class,
// belongs to the machine alone.
#pragma once

#include <Engine/ReflectedClass.h>

#include <jsapi.h>

#include <memory>
#include <optional>

namespace Zenthic3D
{
class CBaseObject;
class CJSReferenceable;
class CJSScripting;

class CJSScriptingClass
{
public:
    static constexpr size_t ATTACHMENT_SLOT = 0;
    static constexpr size_t MAX_NAME_LENGTH = 63;

    // The engine's class description; objects of the class refer to it until they are finalised, so
    // it outlives this object (the machine frees it).
    struct tDescription : JSClass
    {
        char m_szName[MAX_NAME_LENGTH + 1];
    };

    // `reflectedClass` is null for "Referenceable".
    CJSScriptingClass(CJSScripting* scripting, ReflectedClass* reflectedClass, const char* name,
                      CJSScriptingClass* parent);
    ~CJSScriptingClass();
    CJSScriptingClass(const CJSScriptingClass&) = delete;
    CJSScriptingClass& operator=(const CJSScriptingClass&) = delete;

    // Makes the constructor and the prototype (still open for members) in the current realm; the
    // constructor is also defined on `holder`.
    bool Initialise(JSContext* context, JS::HandleObject holder);
    bool AddMethod(JSContext* context, const ReflectedFunction& method);
    bool AddProperty(JSContext* context, const ReflectedProperty& property, const char* alias = nullptr);
    // Every resource shares the constructor and the prototype: scripts can neither add to, change nor
    // remove from them, nor from the functions they hold. Adding to the prototype fails loudly.
    bool SealPrototype(JSContext* context);

    // Links a new wrapper to the object; null when the object has a wrapper already.
    CJSReferenceable* Set(CBaseObject* object, JS::HandleObject wrapper, bool sealed);
    // The registry slot pointing here is emptied; the slot's owner will find nothing to free.
    void ClearSlot();
    void SetSlot(void** slot) { m_ppSlot = slot; }
    static void DestroySlot(ReflectedUserData::Slot* slot);

    static bool IsWrapper(JSObject* object);
    const JSClass* GetJSClass() const { return m_pDescription.get(); }
    const char* GetName() const { return m_pDescription->m_szName; }
    JSObject* GetPrototype() const { return m_Prototype ? m_Prototype->get() : nullptr; }
    JSObject* GetConstructor() const { return m_Constructor ? m_Constructor->get() : nullptr; }
    void ReleaseRoots();

    // The constructor of every class: new-only, building the native object and wrapping it.
    static bool Construct(JSContext* context, unsigned argumentCount, JS::Value* values);

private:
    static bool CheckAddProperty(JSContext* context, JS::HandleObject object, JS::HandleId id,
                                 JS::HandleValue value);
    static void Finalize(JS::GCContext* gcContext, JSObject* object);
    static const JSClassOps s_Operations;

    bool ConstructInstance(JSContext* context, const JS::CallArgs& arguments);

    CJSScripting* m_pScripting;
    ReflectedClass* m_pReflectedClass;
    CJSScriptingClass* m_pParent;
    std::unique_ptr<tDescription> m_pDescription;
    std::optional<JS::PersistentRootedObject> m_Prototype;
    std::optional<JS::PersistentRootedObject> m_Constructor;
    void** m_ppSlot = nullptr;
};
} // namespace Zenthic3D
