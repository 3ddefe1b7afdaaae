// The Lua tables standing for the registry: one class table per reflected class (shared by every
// environment, kept in the class's user-data slot under the machine id) and, per environment, one
// table per namespace and one read-only proxy per class.
//
// A class table is the metatable of its instances. Scripts never hold one: they see proxies, and
// instances hide their metatable. Only this machine makes userdata with a class table as metatable,
// which is what marks them as its objects.
#pragma once

#include <cstdint>
#include <lua.hpp>

namespace Zenthic3D
{
class CLuaScripting;
class ReflectedClass;
class ReflectedNamespace;

namespace LuaClassTables
{
// Makes the class tables not yet made in the namespace and its children; false when a class comes
// before its parent.
bool DefineClasses(CLuaScripting* machine, lua_State* state, const ReflectedNamespace& ns);
// Marks every class table of the namespace and its children as not made, for a machine going away.
void ForgetClasses(uint32_t machineID, const ReflectedNamespace& ns);
// Pushes the class table; false, pushing nothing, when the class has none.
bool PushClassTable(lua_State* state, uint32_t machineID, const ReflectedClass* reflectedClass);
// Whether the value at `index` is one of the machine's class tables.
bool IsClassTable(lua_State* state, int index, const CLuaScripting* machine);
// Pushes the parent's class table of the class table at `index`; nil for a class without parent.
void PushParent(lua_State* state, int index);
// Pushes the class table a proxy at `index` stands for (a class table stands for itself); nil for any
// other value.
void PushProxiedClass(lua_State* state, int index);
// Pushes the proxy of the class table at `classIndex` from the environment's table of proxies at
// `proxies` (class table -> proxy), making it and its parents' proxies on first use.
void PushProxy(lua_State* state, int proxies, int classIndex);
// Fills the table at `table` with the namespace's functions, class proxies and child namespaces, and
// gives it the metatable that reaches the namespace's properties.
void ExposeNamespace(CLuaScripting* machine, lua_State* state, const ReflectedNamespace& ns, int table,
                     int proxies);
} // namespace LuaClassTables
} // namespace Zenthic3D
