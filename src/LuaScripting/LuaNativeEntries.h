// The C functions through which Lua reaches the script API. Each runs the native call sequence: the
// Lua values become argument values, a native call frame runs the entry, and its first result comes
// back as one Lua value, or its error text as a Lua error.
#pragma once

#include <Engine/ReflectedClass.h>

#include <lua.hpp>

namespace Zenthic3D
{
namespace LuaNativeEntries
{
// Upvalue: the entry (a ReflectedFunction or a ReflectedClass::Entry) as light userdata. All stack
// values are arguments.
template <class TEntry> int CallFunction(lua_State* state);
// The same upvalue; slot 1 is the receiver's userdata (anything else means no receiver).
template <class TEntry> int CallMethod(lua_State* state);
// The same upvalue; slot 1 is the class table. Returns the new instance.
template <class TEntry> int CallConstructor(lua_State* state);
// Upvalue: the userdata of a function object, called through the machine's forwarding function.
int CallForwarded(lua_State* state);

// Instance __index: upvalues the property table (name -> property) and the class table. "_base" is
// the proxy of the parent in the environment that runs.
int ReadClassProperty(lua_State* state);
// Instance __newindex: upvalues the property table and the class table.
int WriteClassProperty(lua_State* state);
// Namespace table __index and __newindex: upvalue the ReflectedNamespace.
int ReadNamespaceProperty(lua_State* state);
int WriteNamespaceProperty(lua_State* state);

// Class proxy __index: upvalues the class table and the parent's proxy (or nil), read as "_base".
int ReadProxiedClass(lua_State* state);
// Class proxy __newindex: upvalue the class table. Classes are shared by every environment.
int RefuseClassChange(lua_State* state);
// Class proxy __pairs: upvalue the class table. Iterates its entries, leaving out the private ones.
int PairsOfClass(lua_State* state);

// instance:is_a(Class), Class being a proxy
int IsA(lua_State* state);
// Instance __gc: upvalue the class table.
int CollectInstance(lua_State* state);
} // namespace LuaNativeEntries
} // namespace Zenthic3D
