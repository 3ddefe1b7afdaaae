#include "LuaClassTables.h"
#include "CLuaScripting.h"
#include "LuaNativeEntries.h"

#include <Engine/ReflectedNamespace.h>
#include <Engine/ZenthicAssert.h>

namespace Zenthic3D
{
namespace LuaClassTables
{
namespace
{
// What a class's user-data slot holds for the machine: the registry reference to its class table.
struct ClassSlot
{
    int m_Ref = LUA_NOREF;
};

void DeleteClassSlot(ReflectedUserData::Slot* slot)
{
    delete static_cast<ClassSlot*>(slot->m_pData);
}

ClassSlot* FindSlot(const ReflectedClass* reflectedClass, uint32_t machineID)
{
    return static_cast<ClassSlot*>(reflectedClass->GetUserData(machineID));
}

bool IsDefined(const ReflectedClass* reflectedClass, uint32_t machineID)
{
    const ClassSlot* slot = FindSlot(reflectedClass, machineID);
    return slot && slot->m_Ref != LUA_NOREF;
}

// Stores a reference to the table at the stack top in the class's slot, making the slot if needed.
bool KeepClassTable(lua_State* state, ReflectedClass* reflectedClass, uint32_t machineID)
{
    ClassSlot* slot = FindSlot(reflectedClass, machineID);
    if (!slot)
    {
        void** data = reflectedClass->AddUserData(machineID, DeleteClassSlot);
        if (!data)
            return false;
        slot = new ClassSlot;
        *data = slot;
    }
    lua_pushvalue(state, -1);
    slot->m_Ref = luaL_ref(state, LUA_REGISTRYINDEX);
    return true;
}

// A closure over a registered function (or class entry) with its user data.
template <class TEntry> void PushEntry(lua_State* state, const TEntry& entry, lua_CFunction call)
{
    lua_pushlightuserdata(state, const_cast<TEntry*>(&entry));
    lua_pushcclosure(state, call, 1);
}

// Copies every entry of the parent's table into the new one at `table` and links it as "_base".
void Inherit(lua_State* state, int table)
{
    lua_pushnil(state);
    while (lua_next(state, -2))
    {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, table);
    }
    lua_setfield(state, table, "_base");
}

// Property name -> property, the class's own shadowing its ancestors', as GetProperty finds them.
void PushPropertyTable(lua_State* state, const ReflectedClass* reflectedClass)
{
    if (reflectedClass->GetParent())
        PushPropertyTable(state, reflectedClass->GetParent());
    else
        lua_newtable(state);
    for (const auto& property : reflectedClass->GetProperties())
    {
        lua_pushlightuserdata(state, property.get());
        lua_setfield(state, -2, property->m_Name.c_str());
    }
}

void SetConstructor(lua_State* state, const ReflectedClass* reflectedClass)
{
    lua_createtable(state, 0, 1);
    PushEntry(state, reflectedClass->m_Constructor, LuaNativeEntries::CallConstructor<ReflectedClass::Entry>);
    lua_setfield(state, -2, "__call");
    lua_setmetatable(state, -2);
}

// Metamethods and methods of the class table at the stack top.
void SetMembers(lua_State* state, const ReflectedClass* reflectedClass)
{
    lua_pushvalue(state, -1);
    lua_pushcclosure(state, LuaNativeEntries::CollectInstance, 1);
    lua_setfield(state, -2, "__gc");
    lua_pushcfunction(state, LuaNativeEntries::IsA);
    lua_setfield(state, -2, "is_a");
    PushPropertyTable(state, reflectedClass);
    lua_pushvalue(state, -1);
    lua_pushvalue(state, -3);
    lua_pushcclosure(state, LuaNativeEntries::ReadClassProperty, 2);
    lua_setfield(state, -3, "__index");
    lua_pushcclosure(state, LuaNativeEntries::WriteClassProperty, 1);
    lua_setfield(state, -2, "__newindex");
    const ReflectedClass::Entry& toString = reflectedClass->m_ToString;
    if (!toString.m_Function.IsEmpty())
    {
        PushEntry(state, toString, LuaNativeEntries::CallMethod<ReflectedClass::Entry>);
        lua_setfield(state, -2, "__tostring");
    }
    for (const auto& method : reflectedClass->GetFunctions())
    {
        PushEntry(state, *method, LuaNativeEntries::CallMethod<ReflectedFunction>);
        lua_setfield(state, -2, method->m_Function.GetName().c_str());
    }
}

bool DefineClass(lua_State* state, ReflectedClass* reflectedClass, uint32_t machineID)
{
    if (IsDefined(reflectedClass, machineID))
        return true;
    lua_newtable(state);
    int table = lua_gettop(state);
    if (const ReflectedClass* parent = reflectedClass->GetParent())
    {
        bool pLuaType = PushClassTable(state, machineID, parent);
        if (!ZASSERT(pLuaType))
        {
            lua_pop(state, 1);
            return false;
        }
        Inherit(state, table);
    }
    lua_pushstring(state, reflectedClass->GetName().c_str());
    lua_setfield(state, table, "__name");
    if (!reflectedClass->m_Constructor.m_Function.IsEmpty())
        SetConstructor(state, reflectedClass);
    bool kept = KeepClassTable(state, reflectedClass, machineID);
    if (kept)
        SetMembers(state, reflectedClass);
    lua_pop(state, 1);
    return kept;
}
} // namespace

bool DefineClasses(CLuaScripting* machine, lua_State* state, const ReflectedNamespace& ns)
{
    luaL_checkstack(state, 8, nullptr);
    for (const auto& reflectedClass : ns.GetClasses())
    {
        if (!DefineClass(state, reflectedClass.get(), machine->GetID()))
            return false;
    }
    for (const auto& child : ns.GetNamespaces())
    {
        if (!DefineClasses(machine, state, *child))
            return false;
    }
    return true;
}

void ForgetClasses(uint32_t machineID, const ReflectedNamespace& ns)
{
    for (const auto& reflectedClass : ns.GetClasses())
    {
        if (ClassSlot* slot = FindSlot(reflectedClass.get(), machineID))
            slot->m_Ref = LUA_NOREF;
    }
    for (const auto& child : ns.GetNamespaces())
        ForgetClasses(machineID, *child);
}

bool PushClassTable(lua_State* state, uint32_t machineID, const ReflectedClass* reflectedClass)
{
    const ClassSlot* slot = FindSlot(reflectedClass, machineID);
    if (!slot || slot->m_Ref == LUA_NOREF)
        return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, slot->m_Ref);
    return true;
}

void ExposeNamespace(CLuaScripting* machine, lua_State* state, const ReflectedNamespace& ns, int table)
{
    table = lua_absindex(state, table);
    luaL_checkstack(state, 6, nullptr);
    for (const auto& function : ns.GetFunctions())
    {
        PushEntry(state, *function, LuaNativeEntries::CallFunction<ReflectedFunction>);
        lua_setfield(state, table, function->m_Function.GetName().c_str());
    }
    for (const auto& reflectedClass : ns.GetClasses())
    {
        bool pLuaType = PushClassTable(state, machine->GetID(), reflectedClass.get());
        if (ZASSERT(pLuaType))
            lua_setfield(state, table, reflectedClass->GetName().c_str());
    }
    for (const auto& child : ns.GetNamespaces())
    {
        lua_newtable(state);
        ExposeNamespace(machine, state, *child, -1);
        if (!child->GetAlternateName().empty())
        {
            lua_pushvalue(state, -1);
            lua_setfield(state, table, child->GetAlternateName().c_str());
        }
        lua_setfield(state, table, child->GetName().c_str());
    }
    lua_createtable(state, 0, 2);
    lua_pushlightuserdata(state, const_cast<ReflectedNamespace*>(&ns));
    lua_pushcclosure(state, LuaNativeEntries::ReadNamespaceProperty, 1);
    lua_setfield(state, -2, "__index");
    lua_pushlightuserdata(state, const_cast<ReflectedNamespace*>(&ns));
    lua_pushcclosure(state, LuaNativeEntries::WriteNamespaceProperty, 1);
    lua_setfield(state, -2, "__newindex");
    lua_setmetatable(state, table);
}
} // namespace LuaClassTables
} // namespace Zenthic3D
