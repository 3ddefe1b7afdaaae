/*
 * Each reflected class becomes an engine class whose objects carry one reserved slot and are
 * finalised on the main thread. Initialise creates the prototype and constructor on a holder
 * object, AddMethod and AddProperty fill the prototype with native entries, and SealPrototype then
 * pins and freezes it, so members must be added before sealing. Construct is the one native behind
 * every class's constructor: it finds the class through the link stored on the prototype, builds
 * the native object with the reflected constructor, and attaches a new link to it through Set. The
 * add-property hook refuses new keys on sealed wrappers, and the finalise hook passes a wrapper's
 * death to its link.
 */
#include <JSScripting/CJSReferenceable.h>
#include <JSScripting/CJSScriptEnvironment.h>
#include <JSScripting/CJSScripting.h>
#include <JSScripting/CJSScriptingClass.h>
#include <JSScripting/JSNativeEntries.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CBaseObject.h>
#include <Engine/CNativeState.h>
#include <Engine/LastError.h>
#include <Engine/ZenthicAssert.h>

#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/Object.h>
#include <js/friend/ErrorMessages.h>

#include <cstdio>
#include <string>

namespace Zenthic3D
{
// Only the add-property and finalise hooks are set; every class shares this one table, which is
// how IsWrapper recognises a wrapper of any class.
const JSClassOps CJSScriptingClass::s_Operations = {CheckAddProperty, nullptr,  nullptr, nullptr, nullptr,
                                                    nullptr,          Finalize, nullptr, nullptr, nullptr};

CJSScriptingClass::CJSScriptingClass(CJSScripting* scripting, ReflectedClass* reflectedClass,
                                     const char* name, CJSScriptingClass* parent)
    : m_pScripting(scripting), m_pReflectedClass(reflectedClass), m_pParent(parent),
      m_pDescription(new tDescription())
{
    // The name is copied into the description's own buffer and cut to MAX_NAME_LENGTH characters,
    // so the engine's name pointer stays valid as long as the description does.
    snprintf(m_pDescription->m_szName, sizeof(m_pDescription->m_szName), "%s", name);
    m_pDescription->name = m_pDescription->m_szName;
    // Foreground finalisation makes Finalize run on the main thread, where links may be touched.
    m_pDescription->flags = JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE;
    m_pDescription->cOps = &s_Operations;
}

CJSScriptingClass::~CJSScriptingClass()
{
    // Its constructor may still be reachable: without the prototype's link it is an illegal one.
    if (JSObject* prototype = GetPrototype())
        delete CJSReferenceable::FromWrapper(prototype);
    // After the move m_pDescription is empty, so nothing here may read the name or class
    // afterwards.
    m_pScripting->ForgetClass(this, std::move(m_pDescription));
}

bool CJSScriptingClass::Initialise(JSContext* context, JS::HandleObject holder)
{
    // A parent's prototype must already exist; if it has not been initialised, the class is linked
    // as if it had none.
    JS::RootedObject parentPrototype(context, m_pParent ? m_pParent->GetPrototype() : nullptr);
    // The constructor is defined on `holder`, not on a global, with arity 0 and no static members.
    JS::RootedObject prototype(context, JS_InitClass(context, holder, parentPrototype, m_pDescription.get(),
                                                     Construct, 0, nullptr, nullptr, nullptr, nullptr));
    if (!prototype)
        return false;
    JS::RootedObject constructor(context, JS_GetConstructor(context, prototype));
    if (!constructor)
        return false;
    m_Prototype.emplace(context, prototype);
    m_Constructor.emplace(context, constructor);
    // The prototype's link has no object; it is found again through the prototype itself, is how
    // Construct learns its class, and is deleted by the destructor.
    new CJSReferenceable(m_pScripting, nullptr, this, prototype, false);
    return true;
}

bool CJSScriptingClass::AddMethod(JSContext* context, const ReflectedFunction& method)
{
    JS::RootedObject prototype(context, GetPrototype());
    // Methods are permanent and, through DefineFunction, read-only; CallMethod checks `this` on
    // each call.
    return JSNativeEntries::DefineFunction(context, prototype, JSNativeEntries::CallMethod, method.m_Function,
                                           method.m_pUserData, JSPROP_PERMANENT);
}

bool CJSScriptingClass::AddProperty(JSContext* context, const ReflectedProperty& property, const char* alias)
{
    JS::RootedObject prototype(context, GetPrototype());
    // An alias is a second accessor pair built from the same property; it is tried only after the
    // main name was defined.
    return JSNativeEntries::DefineAccessor(context, prototype, JSNativeEntries::CallMethod, property,
                                           property.m_Name.c_str(), JSPROP_PERMANENT) &&
           (!alias || JSNativeEntries::DefineAccessor(context, prototype, JSNativeEntries::CallMethod,
                                                      property, alias, JSPROP_PERMANENT));
}

bool CJSScriptingClass::SealPrototype(JSContext* context)
{
    JS::RootedObject prototype(context, GetPrototype());
    JS::RootedObject constructor(context, GetConstructor());
    CJSReferenceable* link = CJSReferenceable::FromWrapper(prototype);
    // "constructor" is redefined read-only and permanent before the freeze so scripts cannot
    // repoint it; the link is sealed only when both steps succeed.
    if (!link ||
        !JS_DefineProperty(context, prototype, "constructor", constructor,
                           JSPROP_READONLY | JSPROP_PERMANENT) ||
        !CJSScripting::FreezeShared(context, prototype))
        return false;
    link->Seal();
    return true;
}

CJSReferenceable* CJSScriptingClass::Set(CBaseObject* object, JS::HandleObject wrapper, bool sealed)
{
    // One wrapper per native object: a second Set makes no link and returns null, which
    // ConstructInstance reports as an error.
    if (object->GetJSScriptReference())
        return nullptr;
    auto* link = new CJSReferenceable(m_pScripting, object, this, wrapper, sealed);
    object->AddJSScriptReference(link);
    return link;
}

void CJSScriptingClass::ClearSlot()
{
    if (m_ppSlot)
        *m_ppSlot = nullptr;
}

void CJSScriptingClass::DestroySlot(ReflectedUserData::Slot* slot)
{
    // The slot's data is the class itself; deleting it runs the destructor, which hands the
    // description to the machine.
    delete static_cast<CJSScriptingClass*>(slot->m_pData);
}

bool CJSScriptingClass::IsWrapper(JSObject* object)
{
    return JS::GetClass(object)->cOps == &s_Operations;
}

void CJSScriptingClass::ReleaseRoots()
{
    // With the roots gone, GetPrototype and GetConstructor return null, so a later destructor
    // deletes no prototype link.
    m_Prototype.reset();
    m_Constructor.reset();
}

bool CJSScriptingClass::Construct(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    JS::RootedObject callee(context, &arguments.callee());
    JS::RootedValue prototype(context);
    // The class is found from callee.prototype, which lets every class share this one native.
    if (!JS_GetProperty(context, callee, "prototype", &prototype))
        return false;
    CJSReferenceable* link =
        prototype.isObject() ? CJSReferenceable::FromWrapper(&prototype.toObject()) : nullptr;
    CJSScriptingClass* scriptingClass = link ? link->GetClass() : nullptr;
    // "Referenceable" has no reflected class and a class without a reflected constructor cannot be
    // built; both report "Illegal constructor.", as does a constructor whose prototype link is
    // gone.
    if (!scriptingClass || !scriptingClass->m_pReflectedClass ||
        scriptingClass->m_pReflectedClass->m_Constructor.m_Function.IsEmpty())
    {
        JS_ReportErrorUTF8(context, "Illegal constructor.");
        return false;
    }
    // Checked after the class test, so calling an illegal constructor without `new` still reports
    // it as illegal.
    if (!arguments.isConstructing())
    {
        JS_ReportErrorUTF8(context, "Constructor %s requires 'new'", scriptingClass->GetName());
        return false;
    }
    return scriptingClass->ConstructInstance(context, arguments);
}

bool CJSScriptingClass::ConstructInstance(JSContext* context, const JS::CallArgs& arguments)
{
    // Like every native, a constructor runs only when natives may.
    CJSScriptEnvironment* environment;
    if (!m_pScripting->MayRunNative(environment))
        return false;
    // The prototype comes from new.target, so a script class extending this one gets its own.
    JS::RootedObject instance(context, JS_NewObjectForConstructor(context, GetJSClass(), arguments));
    if (!instance)
        return false;
    // A failed conversion leaves AddJSValue's exception pending and abandons `instance`, which is
    // later finalised with no link.
    CArgumentArray values(arguments.length());
    for (unsigned index = 0; index < arguments.length(); ++index)
    {
        if (!m_pScripting->AddJSValue(&values, environment, arguments[index]))
            return false;
    }
    const ReflectedClass::Entry& constructor = m_pReflectedClass->m_Constructor;
    // With no current environment the native runs with no resource.
    CNativeState State(m_pScripting->GetScripting(), environment ? environment->GetResource() : nullptr,
                       &values);
    bool bResult =
        constructor.m_Function.Call(&State, static_cast<int>(values.GetCount()), constructor.m_pUserData);
    // A native must report failure exactly when it has set an error.
    ZASSERT(bResult != State.m_bHasError);
    if (!bResult)
    {
        JS_ReportErrorUTF8(context, "%s", GetLastError());
        return false;
    }
    CArgument* result = State.m_RVal.GetCount() > 0 ? State.m_RVal.GetAt(0) : nullptr;
    CBaseObject* object = result && result->IsObject() ? result->ToObject() : nullptr;
    if (!object || !object->GetReflectedClass())
    {
        JS_ReportErrorUTF8(context, "Constructor failed!");
        return false;
    }
    // Only an instance of a script subclass may take new properties. A sealed wrapper reaches every
    // resource given its object, so its prototype is fixed too.
    bool sealed = &arguments.newTarget().toObject() == &arguments.callee();
    bool fixed = false;
    if (sealed && !JS_SetImmutablePrototype(context, instance, &fixed))
        return false;
    if (!Set(object, instance, sealed))
    {
        JS_ReportErrorUTF8(context, "CJSScriptingClass::Set returned null!");
        return false;
    }
    arguments.rval().setObject(*instance);
    return true;
}

bool CJSScriptingClass::CheckAddProperty(JSContext* context, JS::HandleObject object, JS::HandleId id,
                                         JS::HandleValue)
{
    // Only sealed links refuse: the prototypes after SealPrototype, and instances built directly
    // by their own constructor.
    CJSReferenceable* link = CJSReferenceable::FromWrapper(object);
    if (!link || !link->IsSealed())
        return true;
    JS::RootedValue key(context);
    if (!JS_IdToValue(context, id, &key))
        return false;
    JS::RootedString name(context,
                          key.isSymbol() ? JS_NewStringCopyZ(context, "symbol") : JS::ToString(context, key));
    JS::UniqueChars text = name ? JS_EncodeStringToUTF8(context, name) : nullptr;
    if (!text)
        return false;
    std::string quoted = std::string("\"") + text.get() + "\"";
    // The message takes the form of the engine's non-extensible error, naming "Object" and the
    // quoted key; returning false with it pending stops the definition.
    JS_ReportErrorNumberUTF8(context, js::GetErrorMessage, nullptr,
                             JSMSG_CANT_DEFINE_PROP_OBJECT_NOT_EXTENSIBLE, "Object", quoted.c_str());
    return false;
}

void CJSScriptingClass::Finalize(JS::GCContext*, JSObject* object)
{
    // Objects without a link need nothing done; prototype links are handled here too.
    if (CJSReferenceable* link = CJSReferenceable::FromWrapper(object))
        link->Finalize();
}
} // namespace Zenthic3D
