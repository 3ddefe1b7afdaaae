/*
 * Native entries are engine functions carrying two reserved values: the address of the
 * ScriptFunction to run and its user data. CallFunction and CallMethod read these back and pass
 * the call to the machine's CallNative, CallMethod first resolving `this` to its native object. A
 * forwarder lets scripts call an engine CFunction: its user-data slot holds a reference object
 * whose finaliser returns the count NewForwarder took. The console functions and the
 * garbage-collection native run directly, without CallNative.
 */
#include <JSScripting/CJSReferenceable.h>
#include <JSScripting/CJSScripting.h>
#include <JSScripting/CJSScriptingClass.h>
#include <JSScripting/JSNativeEntries.h>

#include <Engine/CFunction.h>
#include <Engine/Context.h>
#include <Engine/ReflectedProperty.h>
#include <Engine/ScriptFunction.h>

#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/Object.h>
#include <jsfriendapi.h>

#include <string>

namespace Zenthic3D
{
namespace JSNativeEntries
{
namespace
{
// The two slots belong to function objects from NewFunctionWithReserved; REFERENCE_SLOT is a slot
// of the reference object instead.
constexpr size_t FUNCTION_SLOT = 0;
constexpr size_t USER_DATA_SLOT = 1;
constexpr size_t REFERENCE_SLOT = 0;

const ScriptFunction* GetFunction(const JS::CallArgs& arguments)
{
    // The ScriptFunction is kept by address, so it must outlive every function object made from
    // it.
    return static_cast<const ScriptFunction*>(
        js::GetFunctionNativeReserved(&arguments.callee(), FUNCTION_SLOT).toPrivate());
}

void* GetUserData(const JS::CallArgs& arguments)
{
    return js::GetFunctionNativeReserved(&arguments.callee(), USER_DATA_SLOT).toPrivate();
}

// The engine function behind a forwarder, counted once for as long as the forwarder lives.
void ReleaseFunction(JS::GCContext*, JSObject* reference)
{
    // Undefined when the forwarder could not be made after the reference was, since the slot is
    // filled only at the end of NewForwarder.
    JS::Value function = JS::GetReservedSlot(reference, REFERENCE_SLOT);
    if (!function.isUndefined())
        static_cast<CFunction*>(function.toPrivate())->Release();
}

const JSClassOps g_FunctionReferenceOperations = {nullptr, nullptr,         nullptr, nullptr, nullptr,
                                                  nullptr, ReleaseFunction, nullptr, nullptr, nullptr};
const JSClass g_FunctionReferenceClass = {"FunctionReference",
                                          JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                                          &g_FunctionReferenceOperations,
                                          nullptr,
                                          nullptr,
                                          nullptr};

bool CallForwarded(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    // The slot holds the reference object rather than a raw pointer, which keeps the reference,
    // and the count it holds, alive as long as the forwarder; every forwarder shares the machine's
    // one ScriptFunction.
    JSObject* reference = &js::GetFunctionNativeReserved(&arguments.callee(), USER_DATA_SLOT).toObject();
    void* function = JS::GetReservedSlot(reference, REFERENCE_SLOT).toPrivate();
    return CJSScripting::FromContext(context)->CallNative(arguments, GetFunction(arguments), function,
                                                          nullptr);
}

bool InterfaceError(JSContext* context, const JS::CallArgs& arguments)
{
    // Example: calling a method "getName" on a plain object gives "'getName' called on an object
    // that does not implement interface Referenceable."; an accessor's name reads "get x".
    JS::RootedString name(context, JS_GetFunctionId(JS_GetObjectFunction(&arguments.callee())));
    JS::UniqueChars text = name ? JS_EncodeStringToUTF8(context, name) : nullptr;
    JS_ReportErrorUTF8(context, "'%s' called on an object that does not implement interface %s.",
                       text ? text.get() : "", "Referenceable");
    return false;
}

// The native object of a method's `this`: an instance of "Referenceable" whose wrapper still links one.
CBaseObject* GetReceiver(JSContext* context, CJSScripting* scripting, const JS::CallArgs& arguments)
{
    JS::HandleValue self = arguments.thisv();
    if (!self.isObject())
        return nullptr;
    // The test walks the prototype chain, so instances of subclasses pass, while plain objects and
    // objects whose prototype was changed fail; errors from the test are cleared so the interface
    // error is reported instead.
    JS::RootedObject referenceable(context, scripting->GetReferenceableClass()->GetConstructor());
    bool instance = false;
    if (!JS::OrdinaryHasInstance(context, referenceable, self, &instance) || !instance)
    {
        JS_ClearPendingException(context);
        return nullptr;
    }
    // A prototype passes the instance test but its link has no object, so `Foo.prototype.method()`
    // also ends in the interface error.
    CJSReferenceable* link = CJSReferenceable::FromWrapper(&self.toObject());
    return link ? link->GetObject() : nullptr;
}

template <eLogType TYPE> bool LogFirst(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    // Only the first argument is logged: console.log("a", 1) writes "a", and with none it writes
    // "undefined".
    JS::RootedString text(context, JS::ToString(context, arguments.get(0)));
    JS::UniqueChars utf8 = text ? JS_EncodeStringToUTF8(context, text) : nullptr;
    if (!utf8)
        return false;
    GLogMessage(TYPE, "%s", utf8.get());
    arguments.rval().setUndefined();
    return true;
}

bool Assert(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    // The message is converted even when the condition holds, so a failing conversion throws
    // either way.
    JS::RootedString text(context, JS::ToString(context, arguments.get(1)));
    JS::UniqueChars utf8 = text ? JS_EncodeStringToUTF8(context, text) : nullptr;
    if (!utf8)
        return false;
    // A false condition throws nothing; the message is only logged as an error.
    if (!JS::ToBoolean(arguments.get(0)))
        GLogMessage(LOG_ERROR, "%s", utf8.get());
    arguments.rval().setUndefined();
    return true;
}
} // namespace

bool CallFunction(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    return CJSScripting::FromContext(context)->CallNative(arguments, GetFunction(arguments),
                                                          GetUserData(arguments), nullptr);
}

bool CallMethod(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    CJSScripting* scripting = CJSScripting::FromContext(context);
    CBaseObject* receiver = GetReceiver(context, scripting, arguments);
    if (!receiver)
        return InterfaceError(context, arguments);
    return scripting->CallNative(arguments, GetFunction(arguments), GetUserData(arguments), receiver);
}

JSObject* NewEntry(JSContext* context, JSNative entry, const ScriptFunction& function, void* userData,
                   unsigned length, const char* name)
{
    // The name may be null, as it is for forwarders.
    JSObject* object = JS_GetFunctionObject(js::NewFunctionWithReserved(context, entry, length, 0, name));
    if (!object)
        return nullptr;
    js::SetFunctionNativeReserved(object, FUNCTION_SLOT,
                                  JS::PrivateValue(const_cast<ScriptFunction*>(&function)));
    js::SetFunctionNativeReserved(object, USER_DATA_SLOT, JS::PrivateValue(userData));
    return object;
}

bool DefineFunction(JSContext* context, JS::HandleObject target, JSNative entry,
                    const ScriptFunction& function, void* userData, unsigned attributes)
{
    const char* name = function.GetName().c_str();
    // The reported length is the count of required arguments taken from the mask.
    unsigned length = static_cast<unsigned>(ScriptFunction::GetRequiredArguments(function.GetMask().c_str()));
    JS::RootedObject object(context, NewEntry(context, entry, function, userData, length, name));
    // Functions are always read-only on top of the given attributes.
    return object && JS_DefineProperty(context, target, name, object, JSPROP_READONLY | attributes);
}

bool DefineAccessor(JSContext* context, JS::HandleObject target, JSNative entry,
                    const ReflectedProperty& property, const char* name, unsigned attributes)
{
    // Accessor functions are named after the property, even when defined under an alias; a
    // read-only property gets no setter.
    std::string getterName = "get " + property.m_Name;
    JS::RootedObject getter(
        context, NewEntry(context, entry, property.m_Getter, property.m_pUserData, 0, getterName.c_str()));
    if (!getter)
        return false;
    JS::RootedObject setter(context);
    if (!property.IsReadOnly())
    {
        std::string setterName = "set " + property.m_Name;
        setter = NewEntry(context, entry, property.m_Setter, property.m_pUserData, 0, setterName.c_str());
        if (!setter)
            return false;
    }
    return JS_DefineProperty(context, target, name, getter, setter, attributes);
}

bool NewForwarder(JSContext* context, CJSScripting* scripting, CFunction* function,
                  JS::MutableHandleValue value)
{
    JS::RootedObject reference(context, JS_NewObject(context, &g_FunctionReferenceClass));
    if (!reference)
        return false;
    JS::RootedObject forwarder(
        context, NewEntry(context, CallForwarded, scripting->GetFunctionForwarder(), nullptr, 0, nullptr));
    if (!forwarder)
        return false;
    // The count is taken only once both objects exist, so a failed call changes nothing;
    // ReleaseFunction returns it when the reference is collected.
    function->AddRef();
    JS::SetReservedSlot(reference, REFERENCE_SLOT, JS::PrivateValue(function));
    js::SetFunctionNativeReserved(forwarder, USER_DATA_SLOT, JS::ObjectValue(*reference));
    value.setObject(*forwarder);
    return true;
}

bool DefineConsole(JSContext* context, JS::HandleObject global)
{
    // `console` is a plain object defined without attributes, so it is non-enumerable and scripts
    // may replace or delete it.
    JS::RootedObject console(context, JS_NewPlainObject(context));
    return console && JS_DefineFunction(context, console, "assert", Assert, 2, 0) &&
           JS_DefineFunction(context, console, "log", LogFirst<LOG_INFO>, 1, 0) &&
           JS_DefineFunction(context, console, "info", LogFirst<LOG_INFO>, 1, 0) &&
           JS_DefineFunction(context, console, "warn", LogFirst<LOG_WARNING>, 1, 0) &&
           JS_DefineFunction(context, console, "error", LogFirst<LOG_ERROR>, 1, 0) &&
           JS_DefineProperty(context, global, "console", console, 0);
}

bool CollectGarbage(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    // A full collection on demand; the call always succeeds and returns undefined.
    JS_GC(context);
    JS::CallArgsFromVp(argumentCount, values).rval().setUndefined();
    return true;
}
} // namespace JSNativeEntries
} // namespace Zenthic3D
