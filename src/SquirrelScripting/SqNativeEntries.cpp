#include <SquirrelScripting/CSqScriptEnvironment.h>
#include <SquirrelScripting/CSqScripting.h>
#include <SquirrelScripting/SqNativeEntries.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CFunction.h>
#include <Engine/CNativeState.h>
#include <Engine/LastError.h>
#include <Engine/ReflectedNamespace.h>
#include <Engine/ReflectedProperty.h>
#include <Engine/ZenthicAssert.h>

#include <cstring>

namespace Zenthic3D
{
namespace SqNativeEntries
{
namespace
{
// What a native call does with the first result.
enum class eResult
{
    // Pushes it as the call's value.
    RETURN,
    // Attaches its object to the instance in slot 1, the one being constructed or cloned.
    ATTACH,
    // Drops it (property setters).
    IGNORE,
};

template <class T> T* FreeVariable(HSQUIRRELVM vm, SQInteger index)
{
    SQUserPointer pointer = nullptr;
    sq_getuserpointer(vm, index, &pointer);
    return static_cast<T*>(pointer);
}

// Throws null: Squirrel takes it, from _get and _set, for a missing index.
SQInteger ThrowMissing(HSQUIRRELVM vm)
{
    sq_pushnull(vm);
    return sq_throwobject(vm);
}

// Runs the entry with the `count` values from stack slot `first` on as arguments.
SQInteger Invoke(HSQUIRRELVM vm, const ScriptFunction& function, void* userData, CBaseObject* receiver,
                 SQInteger first, SQInteger count, eResult use)
{
    CSqScripting* machine = CSqScripting::FromVM(vm);
    CSqScriptEnvironment* environment = machine->CurrentEnvironment();
    if (environment && !environment->MayCallNatives())
        return sq_throwerror(vm, CScriptEnvironment::RESOURCE_GONE_ERROR);
    CNativeArgumentLevel level(machine->GetArgumentLists());
    CArgumentArray& arguments = level.GetArguments();
    machine->FillArguments(vm, first, count, arguments);
    CNativeState State(machine->GetScripting(), environment ? environment->GetResource() : nullptr,
                       &arguments, receiver);
    bool bResult = function.Call(&State, static_cast<int>(arguments.GetCount()), userData);
    ZASSERT(bResult != State.m_bHasError);
    if (!bResult)
        return sq_throwerror(vm, GetLastError());
    CArgument* result = State.m_RVal.GetCount() ? State.m_RVal.GetAt(0) : nullptr;
    switch (use)
    {
    case eResult::ATTACH:
        if (!ZASSERT(result) || !ZASSERT(result->IsObject()) || !result->ToObject())
            return sq_throwerror(vm, result ? "Constructor didn't return object"
                                            : "Constructor didn't return anything");
        if (!machine->AttachObject(vm, 1, result->ToObject()))
            return sq_throwerror(vm, GetLastError());
        return 0;
    case eResult::RETURN:
        if (!result)
            return 0;
        machine->PushArgument(result, vm);
        return 1;
    case eResult::IGNORE:
        return 0;
    }
    return 0;
}

// The receiver of a method: the object of the instance in slot 1, none for null.
bool GetReceiver(HSQUIRRELVM vm, CBaseObject*& receiver)
{
    switch (sq_gettype(vm, 1))
    {
    case OT_NULL:
        receiver = nullptr;
        return true;
    case OT_INSTANCE:
        receiver = CSqScripting::FromVM(vm)->GetInstanceObject(vm, 1);
        return true;
    default:
        return false;
    }
}

// The property of the namespace that the string key in slot 2 names, or null with the last error set.
const ReflectedProperty* FindNamespaceProperty(HSQUIRRELVM vm, const ReflectedNamespace* ns)
{
    const SQChar* name = nullptr;
    if (SQ_FAILED(sq_getstring(vm, 2, &name)))
        return nullptr;
    for (const auto& property : ns->GetProperties())
    {
        if (property->m_Name == name)
            return property.get();
    }
    SetError("Property %s not found.", name);
    return nullptr;
}

const ReflectedProperty* FindClassProperty(HSQUIRRELVM vm, const ReflectedClass* reflectedClass)
{
    const SQChar* name = nullptr;
    if (SQ_FAILED(sq_getstring(vm, 2, &name)))
        return nullptr;
    return reflectedClass->GetProperty(name);
}
} // namespace

SQInteger CallFunction(HSQUIRRELVM vm)
{
    SQInteger top = sq_gettop(vm);
    return Invoke(vm, *FreeVariable<const ScriptFunction>(vm, top - 1), FreeVariable<void>(vm, top), nullptr,
                  2, top - 3, eResult::RETURN);
}

SQInteger CallMethod(HSQUIRRELVM vm)
{
    SQInteger top = sq_gettop(vm);
    CBaseObject* receiver = nullptr;
    if (!GetReceiver(vm, receiver))
        return sq_throwerror(vm, "the object is not a class instance");
    return Invoke(vm, *FreeVariable<const ScriptFunction>(vm, top - 1), FreeVariable<void>(vm, top), receiver,
                  2, top - 3, eResult::RETURN);
}

SQInteger CallConstructor(HSQUIRRELVM vm)
{
    SQInteger top = sq_gettop(vm);
    return Invoke(vm, *FreeVariable<const ScriptFunction>(vm, top - 2), FreeVariable<void>(vm, top - 1),
                  nullptr, 2, top - 4, eResult::ATTACH);
}

SQInteger CallCloned(HSQUIRRELVM vm)
{
    SQInteger top = sq_gettop(vm);
    CBaseObject* original = CSqScripting::FromVM(vm)->GetInstanceObject(vm, 2);
    if (!original)
        return sq_throwerror(vm, "instances of this class cannot be cloned");
    return Invoke(vm, *FreeVariable<const ScriptFunction>(vm, top - 2), FreeVariable<void>(vm, top - 1),
                  original, top, 0, eResult::ATTACH);
}

SQInteger CallForwarded(HSQUIRRELVM vm)
{
    SQInteger top = sq_gettop(vm);
    CSqScripting* machine = CSqScripting::FromVM(vm);
    auto* function = static_cast<CFunction*>(machine->GetInstanceObject(vm, top));
    if (!ZASSERT(function))
        return sq_throwerror(vm, "Function is gone");
    return Invoke(vm, machine->GetForwardingFunction(), function, nullptr, 2, top - 2, eResult::RETURN);
}

SQInteger ReadNamespaceProperty(HSQUIRRELVM vm)
{
    auto* ns = FreeVariable<const ReflectedNamespace>(vm, sq_gettop(vm));
    const ReflectedProperty* property = FindNamespaceProperty(vm, ns);
    if (!property)
        return ThrowMissing(vm);
    return Invoke(vm, property->m_Getter, property->m_pUserData, nullptr, 0, 0, eResult::RETURN);
}

SQInteger WriteNamespaceProperty(HSQUIRRELVM vm)
{
    auto* ns = FreeVariable<const ReflectedNamespace>(vm, sq_gettop(vm));
    const ReflectedProperty* property = FindNamespaceProperty(vm, ns);
    if (!property || property->IsReadOnly())
        return ThrowMissing(vm);
    return Invoke(vm, property->m_Setter, property->m_pUserData, nullptr, 3, 1, eResult::IGNORE);
}

SQInteger ReadClassProperty(HSQUIRRELVM vm)
{
    auto* reflectedClass = FreeVariable<const ReflectedClass>(vm, sq_gettop(vm));
    const ReflectedProperty* property = FindClassProperty(vm, reflectedClass);
    if (!property)
        return ThrowMissing(vm);
    CBaseObject* receiver = CSqScripting::FromVM(vm)->GetInstanceObject(vm, 1);
    return Invoke(vm, property->m_Getter, property->m_pUserData, receiver, 0, 0, eResult::RETURN);
}

SQInteger WriteClassProperty(HSQUIRRELVM vm)
{
    auto* reflectedClass = FreeVariable<const ReflectedClass>(vm, sq_gettop(vm));
    const ReflectedProperty* property = FindClassProperty(vm, reflectedClass);
    if (!property || property->IsReadOnly())
        return ThrowMissing(vm);
    CBaseObject* receiver = CSqScripting::FromVM(vm)->GetInstanceObject(vm, 1);
    return Invoke(vm, property->m_Setter, property->m_pUserData, receiver, 3, 1, eResult::IGNORE);
}

SQInteger TypeOf(HSQUIRRELVM vm)
{
    sq_push(vm, sq_gettop(vm));
    return 1;
}

SQInteger RefuseInheritance(HSQUIRRELVM vm)
{
    return sq_throwerror(vm, "this class cannot be inherited");
}

SQInteger RefuseClone(HSQUIRRELVM vm)
{
    return sq_throwerror(vm, "instances of this class cannot be cloned");
}

SQInteger SetErrorHandler(HSQUIRRELVM vm)
{
    CSqScripting* machine = CSqScripting::FromVM(vm);
    if (CSqScriptEnvironment* environment = machine->CurrentEnvironment())
    {
        environment->GetErrorHandler().Set(machine->GetLink(), vm, 2);
        machine->InstallCurrent();
    }
    return 0;
}

SQInteger SetDebugHook(HSQUIRRELVM vm)
{
    CSqScripting* machine = CSqScripting::FromVM(vm);
    if (CSqScriptEnvironment* environment = machine->CurrentEnvironment())
    {
        environment->GetDebugHook().Set(machine->GetLink(), vm, 2);
        machine->InstallCurrent();
    }
    return 0;
}

SQInteger RefuseResurrection(HSQUIRRELVM vm)
{
    return sq_throwerror(vm, "resurrectunreachable is not available to resources");
}

SQInteger RefuseOpen(HSQUIRRELVM vm)
{
    return sq_throwerror(vm, "cannot open file");
}

SQInteger RefuseClose(HSQUIRRELVM vm)
{
    return sq_throwerror(vm, "the standard streams cannot be closed");
}

SQInteger RefuseRead(HSQUIRRELVM vm)
{
    return sq_throwerror(vm, "the standard streams cannot be read");
}
} // namespace SqNativeEntries
} // namespace Zenthic3D
