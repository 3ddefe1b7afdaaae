// The C functions that stand in for standard library entries whose stock form would let one resource
// reach the host or other resources: they answer only for the environment that runs them.
#pragma once

#include <lua.hpp>

namespace Zenthic3D
{
namespace LuaLibraryEntries
{
// getmetatable(value): upvalues the environment's string metatable and its table of class proxies.
// Instances answer their class's proxy, strings the environment's string metatable; the metatables
// of other userdata belong to the host and are not handed out.
int GetMetatable(lua_State* state);
// collectgarbage(option, ...): upvalue the stock function. Only the options that leave the collector's
// settings alone, which every resource shares.
int CollectGarbage(lua_State* state);
// The __index of the string metatable: upvalue the machine's own string library, used when no
// environment runs. Looks the key up through the running environment's string metatable.
int IndexString(lua_State* state);
} // namespace LuaLibraryEntries
} // namespace Zenthic3D
