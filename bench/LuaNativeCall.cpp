// Times the Lua binding's call path: toColour called from Lua through the binding against a bare Lua C
// function doing the same packing, and reading a Vec3's x against a bare C __index and a plain table
// field. Prints the ratios measured in this run.
#include <LuaScripting/CLuaScriptEnvironment.h>
#include <LuaScripting/CLuaScripting.h>

#include <Scripting/CResourceMgr.h>

#include <Engine/CMemoryStream.h>
#include <Engine/Strong.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Zenthic3D;

namespace
{
constexpr lua_Integer CALLS = 2000000;
constexpr int REPEATS = 5;

const char* const SCRIPT = R"(
function callNative(n) local f, s = toColour, 0 for i = 1, n do s = s + f(i & 255, 2, 3) end return s end
function callBare(n) local f, s = bareToColour, 0 for i = 1, n do s = s + f(i & 255, 2, 3) end return s end
function readVec3(n) local v, s = Vec3(1, 2, 3), 0 for i = 1, n do s = s + v.x end return s end
function readBare(n) local v, s = bareVector, 0 for i = 1, n do s = s + v.x end return s end
function readTable(n) local v, s = {x = 1}, 0 for i = 1, n do s = s + v.x end return s end
)";

// toColour's packing, as a plain Lua C function.
int BareToColour(lua_State* state)
{
    auto byte = [state](int index) { return static_cast<uint32_t>(luaL_checkinteger(state, index)) & 0xFF; };
    uint32_t alpha = lua_gettop(state) > 3 ? byte(4) : 255;
    lua_pushinteger(state, static_cast<int32_t>(alpha << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)));
    return 1;
}

// A userdata holding a float whose __index answers "x".
int BareIndex(lua_State* state)
{
    const float* value = static_cast<const float*>(lua_touserdata(state, 1));
    const char* key = lua_tostring(state, 2);
    if (key && key[0] == 'x' && key[1] == '\0')
        lua_pushnumber(state, *value);
    else
        lua_pushnil(state);
    return 1;
}

void AddBareValues(lua_State* state, CLuaScriptEnvironment* environment)
{
    environment->PushTable(state);
    lua_pushcfunction(state, BareToColour);
    lua_setfield(state, -2, "bareToColour");
    *static_cast<float*>(lua_newuserdata(state, sizeof(float))) = 1.0f;
    lua_createtable(state, 0, 1);
    lua_pushcfunction(state, BareIndex);
    lua_setfield(state, -2, "__index");
    lua_setmetatable(state, -2);
    lua_setfield(state, -2, "bareVector");
    lua_pop(state, 1);
}

// The best time of one loop of the named script function over CALLS iterations.
double BestSeconds(lua_State* state, CLuaScriptEnvironment* environment, const char* function)
{
    double best = 1e30;
    for (int repeat = 0; repeat < REPEATS; ++repeat)
    {
        environment->PushTable(state);
        lua_getfield(state, -1, function);
        lua_remove(state, -2);
        lua_pushinteger(state, CALLS);
        auto start = std::chrono::steady_clock::now();
        if (!environment->Call(1, false))
            exit(1);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

double NanosecondsPerCall(double seconds)
{
    return seconds / static_cast<double>(CALLS) * 1e9;
}
} // namespace

int main()
{
    CResourceMgr resourceMgr;
    CLuaScripting lua(&resourceMgr.GetScripting());
    if (!lua.DefineClasses())
        return 1;
    auto* environment = static_cast<CLuaScriptEnvironment*>(lua.CreateEnvironment("bench"));
    lua_State* state = lua.GetState();
    AddBareValues(state, environment);
    std::string script = SCRIPT;
    Strong<CMemoryStream> stream(new CMemoryStream(script.data(), script.size()));
    if (!environment->DoFile(stream.Get(), "bench.lua"))
        return 1;

    double native = BestSeconds(state, environment, "callNative");
    double bare = BestSeconds(state, environment, "callBare");
    printf("toColour through the binding: %.1f ns, bare C function: %.1f ns per call\n",
           NanosecondsPerCall(native), NanosecondsPerCall(bare));
    printf("ratio binding call / bare C function: %.2f (budget 3)\n", native / bare);

    double vec3 = BestSeconds(state, environment, "readVec3");
    double bareIndex = BestSeconds(state, environment, "readBare");
    double table = BestSeconds(state, environment, "readTable");
    printf("Vec3 x: %.1f ns, bare C __index: %.1f ns, table field: %.1f ns per read\n",
           NanosecondsPerCall(vec3), NanosecondsPerCall(bareIndex), NanosecondsPerCall(table));
    printf("ratio Vec3 property / bare C __index: %.2f\n", vec3 / bareIndex);
    printf("ratio Vec3 property / table field: %.2f\n", vec3 / table);
    environment->Destroy();
    return 0;
}
