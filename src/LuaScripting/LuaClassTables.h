// The Lua tables standing for the registry: one class table per reflected class (shared by every
// environment, kept in the class's user-data slot under the machine id) and, per environment, one
// table per namespace.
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
// Fills the table at `table` with the namespace's functions, classes and child namespaces, and gives
// it the metatable that reaches the namespace's properties.
void ExposeNamespace(CLuaScripting* machine, lua_State* state, const ReflectedNamespace& ns, int table);
} // namespace LuaClassTables
} // namespace Zenthic3D
