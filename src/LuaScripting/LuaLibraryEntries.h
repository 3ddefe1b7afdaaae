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
// setmetatable(table, metatable): upvalue the stock function. A metatable with __gc is refused:
// finalisers run whenever the collector does, with hooks off, so no time limit could end one.
int SetMetatable(lua_State* state);

// Once the running call is past its time limit, none of these lets the script go on: they raise the
// time limit error instead of returning.
// pcall(f, ...) and xpcall(f, handler, ...), yieldable as the stock ones.
int ProtectedCall(lua_State* state);
int ProtectedCallWithHandler(lua_State* state);
// coroutine.resume(co, ...): upvalue the stock function. Reports the thread switches to the time limit.
int ResumeCoroutine(lua_State* state);
// coroutine.wrap(f): upvalues the stock create and resume; the function returned resumes as above.
int WrapCoroutine(lua_State* state);
// string.rep(s, n [, sep]): upvalue the stock function, which loops once per repetition even when
// there is nothing to copy.
int RepeatString(lua_State* state);
// table.move(a1, f, e, t [, a2]): the stock loop runs no Lua code on plain tables, so no hook would
// ever end a huge range; this one checks the time limit as it goes.
int MoveElements(lua_State* state);
// string.find, string.match, string.gmatch and string.gsub as in Lua 5.3, on CLuaPatternMatcher: the
// stock matcher runs without end for some patterns, and no hook reaches it.
int FindPattern(lua_State* state);
int MatchPattern(lua_State* state);
int MatchEach(lua_State* state);
int SubstitutePattern(lua_State* state);
} // namespace LuaLibraryEntries
} // namespace Zenthic3D
