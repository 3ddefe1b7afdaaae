/*
 * Builds, for one machine, a Lua class table per reflected class, and gives scripts
 * per-environment proxies of those tables. DefineClasses runs first: a class table starts as a
 * copy of its parent's, so DefineClass fails when the parent has no table yet. Each table's
 * registry reference is kept in the class's user-data slot under the machine ID, where
 * PushClassTable finds it. ExposeNamespace then fills a namespace table with functions, nested
 * namespace tables and one proxy per class, the `proxies` table mapping each class table to its
 * proxy. Instances use the class table as their metatable, its metamethods reading and writing
 * reflected properties.
 */
#include <LuaScripting/CLuaScripting.h>
#include <LuaScripting/LuaClassTables.h>
#include <LuaScripting/LuaNativeEntries.h>

#include <Engine/ReflectedNamespace.h>
#include <Engine/ZenthicAssert.h>

namespace Zenthic3D
{
namespace LuaClassTables
{
namespace
{
// Keys no script can make (scripts never get hold of light userdata): they mark class tables, link
// them to their parents and link a proxy's metatable to the class table it stands for.
const char g_ClassMarkKey = 0;
const char g_ParentKey = 0;
const char g_ProxiedClassKey = 0;

// What a class's user-data slot holds for the machine: the registry reference to its class table.
struct ClassSlot
{
    // LUA_NOREF means no table for this machine; ForgetClasses sets it back while the slot stays
    // with the class.
    int m_Ref = LUA_NOREF;
};

void DeleteClassSlot(ReflectedUserData::Slot* slot)
{
    // Handed to AddUserData as the slot's deleter, so the class frees the ClassSlot it holds.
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
        // AddUserData gives the place to store the slot pointer, or null, in which case the class
        // cannot be defined.
        void** data = reflectedClass->AddUserData(machineID, DeleteClassSlot);
        if (!data)
            return false;
        slot = new ClassSlot;
        *data = slot;
    }
    // luaL_ref pops what it references, so a copy is referenced and the table stays on top for
    // SetMembers.
    lua_pushvalue(state, -1);
    slot->m_Ref = luaL_ref(state, LUA_REGISTRYINDEX);
    return true;
}

// A closure over a registered function (or class entry) with its user data.
template <class TEntry> void PushEntry(lua_State* state, const TEntry& entry, lua_CFunction call)
{
    // The closure holds only the entry's address as its one upvalue, so the entry must live as
    // long as Lua may call the closure.
    lua_pushlightuserdata(state, const_cast<TEntry*>(&entry));
    lua_pushcclosure(state, call, 1);
}

// Copies every entry of the parent's table into the new one at `table` and links it as the parent.
void Inherit(lua_State* state, int table)
{
    // The parent's table sits on top. For each pair lua_next leaves key and value; pushing the key
    // again and inserting it below the value gives rawset key then value, and leaves the key for
    // the next lua_next. The copy includes the parent's own __name, marks and metamethods, which
    // DefineClass and SetMembers then overwrite.
    lua_pushnil(state);
    while (lua_next(state, -2))
    {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, table);
    }
    // Pops the parent table and stores it as the link PushParent reads.
    lua_rawsetp(state, table, &g_ParentKey);
}

// Property name -> property, the class's own shadowing its ancestors', as GetProperty finds them.
void PushPropertyTable(lua_State* state, const ReflectedClass* reflectedClass)
{
    // Recursion builds the root's table first, so a property named again lower down overwrites its
    // ancestor's entry: with x in both Base and Derived, Derived's table maps x to Derived's
    // property.
    if (reflectedClass->GetParent())
        PushPropertyTable(state, reflectedClass->GetParent());
    else
        lua_newtable(state);
    for (const auto& property : reflectedClass->GetProperties())
    {
        // The table holds property pointers as light userdata; it never owns them.
        lua_pushlightuserdata(state, property.get());
        lua_setfield(state, -2, property->m_Name.c_str());
    }
}

void SetConstructor(lua_State* state, const ReflectedClass* reflectedClass)
{
    // The constructor sits under __call in the class table's own metatable, so calling the class
    // table constructs; a class without a constructor gets no metatable.
    lua_createtable(state, 0, 1);
    PushEntry(state, reflectedClass->m_Constructor, LuaNativeEntries::CallConstructor<ReflectedClass::Entry>);
    lua_setfield(state, -2, "__call");
    lua_setmetatable(state, -2);
}

// Metamethods and methods of the class table at the stack top.
void SetMembers(lua_State* state, const ReflectedClass* reflectedClass)
{
    // The class table is the upvalue of __gc.
    lua_pushvalue(state, -1);
    lua_pushcclosure(state, LuaNativeEntries::CollectInstance, 1);
    lua_setfield(state, -2, "__gc");
    lua_pushcfunction(state, LuaNativeEntries::IsA);
    lua_setfield(state, -2, "is_a");
    PushPropertyTable(state, reflectedClass);
    // Stack here: class table, property table. __index closes over the property table and the
    // class table; __newindex consumes the property table left below and a copy of the class
    // table, so only the class table remains.
    lua_pushvalue(state, -1);
    lua_pushvalue(state, -3);
    lua_pushcclosure(state, LuaNativeEntries::ReadClassProperty, 2);
    lua_setfield(state, -3, "__index");
    lua_pushvalue(state, -2);
    lua_pushcclosure(state, LuaNativeEntries::WriteClassProperty, 2);
    lua_setfield(state, -2, "__newindex");
    // Set only when the class has a to-string function; otherwise a __tostring copied from the
    // parent stays.
    const ReflectedClass::Entry& toString = reflectedClass->m_ToString;
    if (!toString.m_Function.IsEmpty())
    {
        PushEntry(state, toString, LuaNativeEntries::CallMethod<ReflectedClass::Entry>);
        lua_setfield(state, -2, "__tostring");
    }
    // Set last, so a method replaces an inherited entry of the same name copied by Inherit.
    for (const auto& method : reflectedClass->GetFunctions())
    {
        PushEntry(state, *method, LuaNativeEntries::CallMethod<ReflectedFunction>);
        lua_setfield(state, -2, method->m_Function.GetName().c_str());
    }
}

bool DefineClass(CLuaScripting* machine, lua_State* state, ReflectedClass* reflectedClass)
{
    uint32_t machineID = machine->GetID();
    // Defining again returns true at once and builds nothing.
    if (IsDefined(reflectedClass, machineID))
        return true;
    lua_newtable(state);
    int table = lua_gettop(state);
    if (const ReflectedClass* parent = reflectedClass->GetParent())
    {
        // A parent without a table for this machine drops the new table and stops the definition.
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
    // The machine's address marks the table as one of this machine's class tables, as IsClassTable
    // checks.
    lua_pushlightuserdata(state, machine);
    lua_rawsetp(state, table, &g_ClassMarkKey);
    // What getmetatable answers for an instance where no environment maps it to a proxy.
    lua_pushboolean(state, 0);
    lua_setfield(state, table, "__metatable");
    if (!reflectedClass->m_Constructor.m_Function.IsEmpty())
        SetConstructor(state, reflectedClass);
    // When no slot can be made, the table is dropped without members and false ends DefineClasses.
    bool kept = KeepClassTable(state, reflectedClass, machineID);
    if (kept)
        SetMembers(state, reflectedClass);
    lua_pop(state, 1);
    return kept;
}
} // namespace

bool DefineClasses(CLuaScripting* machine, lua_State* state, const ReflectedNamespace& ns)
{
    // Raises when the stack cannot grow; checked once before the walk.
    luaL_checkstack(state, 8, nullptr);
    for (const auto& reflectedClass : ns.GetClasses())
    {
        if (!DefineClass(machine, state, reflectedClass.get()))
            return false;
    }
    // Child namespaces follow this one's classes; a false from any class ends the walk, leaving
    // the classes defined so far in place.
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
        // Only the reference is cleared; the slot stays, ready for a later KeepClassTable under
        // the same machine ID.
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

bool IsClassTable(lua_State* state, int index, const CLuaScripting* machine)
{
    if (lua_type(state, index) != LUA_TTABLE)
        return false;
    // Only a table marked with this very machine's address counts, so another machine's class
    // table does not.
    bool ours = lua_rawgetp(state, index, &g_ClassMarkKey) == LUA_TLIGHTUSERDATA &&
                lua_touserdata(state, -1) == machine;
    lua_pop(state, 1);
    return ours;
}

void PushParent(lua_State* state, int index)
{
    // Pushes nil for a root class, which has no parent link.
    lua_rawgetp(state, index, &g_ParentKey);
}

void PushProxiedClass(lua_State* state, int index)
{
    index = lua_absindex(state, index);
    // A class table yields itself, a proxy yields the class stored in its metatable, any other
    // table yields nil, and so does a table without a metatable.
    if (IsClassTable(state, index, CLuaScripting::FromState(state)))
    {
        lua_pushvalue(state, index);
        return;
    }
    if (lua_type(state, index) != LUA_TTABLE || !lua_getmetatable(state, index))
    {
        lua_pushnil(state);
        return;
    }
    lua_rawgetp(state, -1, &g_ProxiedClassKey);
    lua_remove(state, -2);
}

void PushProxy(lua_State* state, int proxies, int classIndex)
{
    proxies = lua_absindex(state, proxies);
    classIndex = lua_absindex(state, classIndex);
    luaL_checkstack(state, 6, nullptr);
    // A proxy already cached for this class table is returned at once, so each class has one proxy
    // per proxies table.
    lua_pushvalue(state, classIndex);
    if (lua_rawget(state, proxies) == LUA_TTABLE)
        return;
    lua_pop(state, 1);
    // The proxy stays empty, so that every read and write reaches its metatable.
    lua_newtable(state);
    lua_createtable(state, 0, 6);
    int metatable = lua_gettop(state);
    lua_pushvalue(state, classIndex);
    // The upvalues of __index become the class table and the parent's proxy (made now if needed)
    // or nil for a root class, so reads fall through proxies rather than raw parent tables.
    PushParent(state, classIndex);
    if (!lua_isnil(state, -1))
    {
        PushProxy(state, proxies, -1);
        lua_remove(state, -2);
    }
    lua_pushcclosure(state, LuaNativeEntries::ReadProxiedClass, 2);
    lua_setfield(state, metatable, "__index");
    lua_pushvalue(state, classIndex);
    lua_pushcclosure(state, LuaNativeEntries::RefuseClassChange, 1);
    lua_setfield(state, metatable, "__newindex");
    lua_pushvalue(state, classIndex);
    lua_pushcclosure(state, LuaNativeEntries::PairsOfClass, 1);
    lua_setfield(state, metatable, "__pairs");
    // Calling the proxy calls the constructor itself, which ignores what it is called on.
    if (lua_getmetatable(state, classIndex))
    {
        // Only a class with a constructor has a metatable to copy __call from.
        lua_getfield(state, -1, "__call");
        lua_setfield(state, metatable, "__call");
        lua_pop(state, 1);
    }
    // getmetatable on the proxy answers false, hiding this metatable.
    lua_pushboolean(state, 0);
    lua_setfield(state, metatable, "__metatable");
    // Lets PushProxiedClass get from a proxy back to its class table.
    lua_pushvalue(state, classIndex);
    lua_rawsetp(state, metatable, &g_ProxiedClassKey);
    lua_setmetatable(state, -2);
    // Caches the proxy under the class table and leaves the proxy on top as the result.
    lua_pushvalue(state, classIndex);
    lua_pushvalue(state, -2);
    lua_rawset(state, proxies);
}

void ExposeNamespace(CLuaScripting* machine, lua_State* state, const ReflectedNamespace& ns, int table,
                     int proxies)
{
    // Made absolute because the pushes below shift relative indices; the recursion passes -1.
    table = lua_absindex(state, table);
    proxies = lua_absindex(state, proxies);
    luaL_checkstack(state, 6, nullptr);
    for (const auto& function : ns.GetFunctions())
    {
        PushEntry(state, *function, LuaNativeEntries::CallFunction<ReflectedFunction>);
        lua_setfield(state, table, function->m_Function.GetName().c_str());
    }
    for (const auto& reflectedClass : ns.GetClasses())
    {
        // A class DefineClasses left without a table is skipped, so no name is set for it.
        bool pLuaType = PushClassTable(state, machine->GetID(), reflectedClass.get());
        if (!ZASSERT(pLuaType))
            continue;
        PushProxy(state, proxies, -1);
        lua_setfield(state, table, reflectedClass->GetName().c_str());
        // Pops the class table that PushClassTable left under the proxy.
        lua_pop(state, 1);
    }
    for (const auto& child : ns.GetNamespaces())
    {
        lua_newtable(state);
        ExposeNamespace(machine, state, *child, -1, proxies);
        // A child with an alternate name is reachable under both names as one and the same table.
        if (!child->GetAlternateName().empty())
        {
            lua_pushvalue(state, -1);
            lua_setfield(state, table, child->GetAlternateName().c_str());
        }
        lua_setfield(state, table, child->GetName().c_str());
    }
    // Names not set above fall through to the namespace's properties on read and write, through
    // closures holding the namespace's address.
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
