#include <LuaScripting/CLuaScriptEnvironment.h>
#include <LuaScripting/CLuaScripting.h>
#include <LuaScripting/CScriptReference.h>
#include <LuaScripting/LuaClassTables.h>
#include <LuaScripting/LuaNativeEntries.h>

#include <Engine/CArgument.h>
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
namespace LuaNativeEntries
{
namespace
{
// Every C++ object of a call lives in here: a Lua error raised afterwards unwinds none of them.
// A number or boolean result is pushed at once (that cannot raise); any other first result is handed
// out with a reference of its own, to be pushed by the caller.
bool RunNative(CLuaScripting* machine, lua_State* state, const ScriptFunction& function, void* userData,
               CBaseObject* receiver, int first, int& resultCount, CArgument*& pendingResult)
{
    CLuaScriptEnvironment* environment = machine->CurrentEnvironment();
    if (environment && !environment->MayCallNatives())
    {
        SetError("%s", CScriptEnvironment::RESOURCE_GONE_ERROR);
        return false;
    }
    CNativeArgumentLevel level(machine->GetArgumentLists());
    CArgumentArray& arguments = level.GetArguments();
    machine->FillArguments(state, first, arguments);
    CNativeState frame(machine->GetScripting(), environment ? environment->GetResource() : nullptr,
                       &arguments, receiver);
    bool succeeded = function.Call(&frame, static_cast<int>(arguments.GetCount()), userData);
    ZASSERT(succeeded != frame.m_bHasError);
    if (!succeeded || frame.m_RVal.GetCount() == 0)
        return succeeded;
    CArgument* result = frame.m_RVal.GetAt(0);
    resultCount = 1;
    if (result->IsNumber() || result->IsBoolean())
    {
        machine->PushArgument(state, result);
        return true;
    }
    pendingResult = result;
    pendingResult->AddRef();
    return true;
}

// Runs the entry with the stack values from `first` on as arguments; returns the Lua result count.
int Invoke(lua_State* state, const ScriptFunction& function, void* userData, CBaseObject* receiver, int first)
{
    CLuaScripting* machine = CLuaScripting::FromState(state);
    int resultCount = 0;
    CArgument* pendingResult = nullptr;
    bool memoryLimited = machine->SuspendMemoryLimit();
    bool succeeded =
        RunNative(machine, state, function, userData, receiver, first, resultCount, pendingResult);
    // A call past its time limit goes no further, whatever the native did (it may have run Lua).
    if (machine->HasCallExpired())
    {
        if (pendingResult)
            pendingResult->Release();
        machine->ResumeMemoryLimit(memoryLimited);
        return machine->RaiseTimeLimitError(state, 1);
    }
    if (pendingResult)
    {
        // Still outside the limit: a refused allocation here would leak the result.
        machine->PushArgument(state, pendingResult);
        pendingResult->Release();
    }
    machine->ResumeMemoryLimit(memoryLimited);
    if (!succeeded)
        return luaL_error(state, "%s", GetLastError());
    return resultCount;
}

template <class TEntry> const TEntry& UpvalueEntry(lua_State* state)
{
    return *static_cast<const TEntry*>(lua_touserdata(state, lua_upvalueindex(1)));
}

// The object of the machine's userdata at `index`, or null.
CBaseObject* ObjectAt(lua_State* state, int index)
{
    CScriptReference* reference = CLuaScripting::FromState(state)->ToReference(state, index);
    return reference ? reference->GetObject() : nullptr;
}

// The same for the receiver of a class table's own metamethod (the class table at `classIndex`): an
// instance of exactly that class needs no further check, its metatable being the class table.
CBaseObject* ReceiverAt(lua_State* state, int index, int classIndex)
{
    if (!lua_getmetatable(state, index))
        return nullptr;
    bool instance = lua_topointer(state, -1) == lua_topointer(state, classIndex);
    lua_pop(state, 1);
    if (!instance)
        return ObjectAt(state, index);
    CScriptReference* reference = CScriptReference::FromUserData(lua_touserdata(state, index));
    return reference ? reference->GetObject() : nullptr;
}

const char* KeyText(lua_State* state, int index)
{
    return luaL_tolstring(state, index, nullptr);
}

// The property the key at `index` names in the property table upvalue, or null.
const ReflectedProperty* LookUpProperty(lua_State* state, int index)
{
    lua_pushvalue(state, index);
    const ReflectedProperty* property = nullptr;
    if (lua_rawget(state, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA)
        property = static_cast<const ReflectedProperty*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return property;
}

const ReflectedProperty* FindNamespaceProperty(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TSTRING)
        return nullptr;
    const char* name = lua_tostring(state, index);
    auto* ns = static_cast<const ReflectedNamespace*>(lua_touserdata(state, lua_upvalueindex(1)));
    for (const auto& property : ns->GetProperties())
    {
        if (property->m_Name == name)
            return property.get();
    }
    SetError("Property %s not found.", name);
    return nullptr;
}

// The name the argument error of the finaliser gives a value.
const char* TypeNameForError(lua_State* state, int index)
{
    switch (lua_type(state, index))
    {
    case LUA_TNONE:
        return "no value";
    case LUA_TLIGHTUSERDATA:
        return "light userdata";
    default:
        return luaL_typename(state, index);
    }
}

bool IsBaseKey(lua_State* state, int index)
{
    size_t length = 0;
    const char* key = lua_type(state, index) == LUA_TSTRING ? lua_tolstring(state, index, &length) : nullptr;
    return key && length == 5 && memcmp(key, "_base", 5) == 0;
}

// Pushes the running environment's proxy of the parent of the class table at `index`, or nil.
void PushParentProxy(lua_State* state, int index)
{
    LuaClassTables::PushParent(state, index);
    CLuaScriptEnvironment* environment = CLuaScripting::FromState(state)->CurrentEnvironment();
    if (lua_isnil(state, -1) || !environment)
        return;
    environment->PushClassProxy(state, -1);
    lua_remove(state, -2);
}

// The iterator of PairsOfClass: lua_next over the class table, skipping keys scripts cannot make.
int NextClassEntry(lua_State* state)
{
    lua_settop(state, 2);
    while (lua_next(state, lua_upvalueindex(1)))
    {
        if (lua_type(state, -2) != LUA_TLIGHTUSERDATA)
            return 2;
        lua_pop(state, 1);
    }
    lua_pushnil(state);
    return 1;
}

bool IsInstanceOfUpvalueClass(lua_State* state, int index)
{
    if (!CLuaScripting::FromState(state)->IsObjectUserData(state, index) || !lua_getmetatable(state, index))
        return false;
    bool sameClass = lua_rawequal(state, -1, lua_upvalueindex(1));
    lua_pop(state, 1);
    return sameClass;
}
} // namespace

template <class TEntry> int CallFunction(lua_State* state)
{
    const TEntry& entry = UpvalueEntry<TEntry>(state);
    return Invoke(state, entry.m_Function, entry.m_pUserData, nullptr, 1);
}

template <class TEntry> int CallMethod(lua_State* state)
{
    const TEntry& entry = UpvalueEntry<TEntry>(state);
    return Invoke(state, entry.m_Function, entry.m_pUserData, ObjectAt(state, 1), 2);
}

template <class TEntry> int CallConstructor(lua_State* state)
{
    const TEntry& entry = UpvalueEntry<TEntry>(state);
    return Invoke(state, entry.m_Function, entry.m_pUserData, nullptr, 2);
}

template int CallFunction<ReflectedFunction>(lua_State* state);
template int CallMethod<ReflectedFunction>(lua_State* state);
template int CallMethod<ReflectedClass::Entry>(lua_State* state);
template int CallConstructor<ReflectedClass::Entry>(lua_State* state);

int CallForwarded(lua_State* state)
{
    CLuaScripting* machine = CLuaScripting::FromState(state);
    auto* function = static_cast<CFunction*>(ObjectAt(state, lua_upvalueindex(1)));
    if (!ZASSERT(function))
        return luaL_error(state, "Function is gone");
    return Invoke(state, machine->GetForwardingFunction(), function, nullptr, 1);
}

int ReadClassProperty(lua_State* state)
{
    if (const ReflectedProperty* property = LookUpProperty(state, 2))
        return Invoke(state, property->m_Getter, property->m_pUserData,
                      ReceiverAt(state, 1, lua_upvalueindex(2)), lua_gettop(state) + 1);
    // Not a property: the methods live in the class table.
    lua_settop(state, 2);
    lua_pushvalue(state, 2);
    if (lua_rawget(state, lua_upvalueindex(2)) != LUA_TNIL || !IsBaseKey(state, 2))
        return 1;
    PushParentProxy(state, lua_upvalueindex(2));
    return 1;
}

int WriteClassProperty(lua_State* state)
{
    const ReflectedProperty* property = LookUpProperty(state, 2);
    if (!property)
        return luaL_error(state, "property '%s' not found", KeyText(state, 2));
    if (property->IsReadOnly())
        return luaL_error(state, "property '%s' readonly", KeyText(state, 2));
    lua_settop(state, 3);
    Invoke(state, property->m_Setter, property->m_pUserData, ReceiverAt(state, 1, lua_upvalueindex(2)), 3);
    return 0;
}

int ReadNamespaceProperty(lua_State* state)
{
    if (const ReflectedProperty* property = FindNamespaceProperty(state, 2))
        return Invoke(state, property->m_Getter, property->m_pUserData, nullptr, lua_gettop(state) + 1);
    lua_settop(state, 2);
    lua_rawget(state, 1);
    return 1;
}

int WriteNamespaceProperty(lua_State* state)
{
    const ReflectedProperty* property = FindNamespaceProperty(state, 2);
    lua_settop(state, 3);
    if (!property)
    {
        // Plain globals and fields of the script.
        lua_rawset(state, 1);
        return 0;
    }
    if (property->IsReadOnly())
        return luaL_error(state, "property '%s' readonly", KeyText(state, 2));
    Invoke(state, property->m_Setter, property->m_pUserData, nullptr, 3);
    return 0;
}

int ReadProxiedClass(lua_State* state)
{
    lua_settop(state, 2);
    if (IsBaseKey(state, 2))
    {
        lua_pushvalue(state, lua_upvalueindex(2));
        return 1;
    }
    lua_rawget(state, lua_upvalueindex(1));
    return 1;
}

int RefuseClassChange(lua_State* state)
{
    const char* key = KeyText(state, 2);
    lua_getfield(state, lua_upvalueindex(1), "__name");
    return luaL_error(state, "cannot set '%s' of class %s: classes are read-only", key,
                      lua_tostring(state, -1));
}

int PairsOfClass(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushcclosure(state, NextClassEntry, 1);
    lua_pushvalue(state, 1);
    lua_pushnil(state);
    return 3;
}

int IsA(lua_State* state)
{
    lua_settop(state, 2);
    LuaClassTables::PushProxiedClass(state, 2);
    if (lua_isnil(state, 3) || !lua_getmetatable(state, 1))
    {
        lua_pushboolean(state, 0);
        return 1;
    }
    while (lua_type(state, -1) == LUA_TTABLE)
    {
        if (lua_rawequal(state, -1, 3))
        {
            lua_pushboolean(state, 1);
            return 1;
        }
        LuaClassTables::PushParent(state, -1);
        lua_remove(state, -2);
    }
    lua_pushboolean(state, 0);
    return 1;
}

int CollectInstance(lua_State* state)
{
    if (!IsInstanceOfUpvalueClass(state, 1))
    {
        lua_pushliteral(state, "__name");
        lua_rawget(state, lua_upvalueindex(1));
        const char* message = lua_pushfstring(state, "%s expected, got %s", lua_tostring(state, -1),
                                              TypeNameForError(state, 1));
        return luaL_argerror(state, 1, message);
    }
    CScriptReference*& slot = CScriptReference::FromUserData(lua_touserdata(state, 1));
    CScriptReference* reference = slot;
    // A finaliser called twice (or by hand) finds the userdata already detached.
    if (!reference)
        return 0;
    slot = nullptr;
    CBaseObject* object = reference->GetObject();
    reference->ForgetUserData(state);
    object->Release();
    return 0;
}
} // namespace LuaNativeEntries
} // namespace Zenthic3D
