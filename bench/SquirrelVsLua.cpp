// Times the same work in Squirrel and in Lua 5.3 in one run and prints Squirrel time / Lua time.
#include <Squirrel/squirrel.h>

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct tWorkload
{
    const char* m_pszName;
    const char* m_pszSquirrel;
    const char* m_pszLua;
    double m_fBudget;
};

const tWorkload WORKLOADS[] = {
    {"fib(31)",
     "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
     "return fib(31);\n",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "return fib(31)\n",
     1.3},
    {"tables, arrays, strings, classes",
     "class Point {\n"
     "  x = 0; y = 0;\n"
     "  constructor(a, b) { x = a; y = b; }\n"
     "  function sum() { return x + y; }\n"
     "}\n"
     "local t = {}, a = [], s = \"\", total = 0;\n"
     "for (local i = 0; i < 300000; i++) {\n"
     "  t[\"k\" + i] <- i;\n"
     "  a.append(i);\n"
     "  if (i % 100 == 0) s = s + i;\n"
     "  local p = Point(i, 1);\n"
     "  total += p.sum();\n"
     "}\n"
     "return total + a.len() + t.len() + s.len();\n",
     "local Point = {}\n"
     "Point.__index = Point\n"
     "function Point.new(a, b) return setmetatable({x = a, y = b}, Point) end\n"
     "function Point:sum() return self.x + self.y end\n"
     "local t, a, s, total = {}, {}, \"\", 0\n"
     "for i = 0, 299999 do\n"
     "  t[\"k\" .. i] = i\n"
     "  a[#a + 1] = i\n"
     "  if i % 100 == 0 then s = s .. i end\n"
     "  local p = Point.new(i, 1)\n"
     "  total = total + p:sum()\n"
     "end\n"
     "local n = 0\n"
     "for _ in pairs(t) do n = n + 1 end\n"
     "return total + #a + n + #s\n",
     0.4},
};

using Clock = std::chrono::steady_clock;

// Seconds the script took and its integer result; exits on any failure.
double RunSquirrel(const char* source, long long& result)
{
    HSQUIRRELVM vm = sq_open(1024);
    if (SQ_FAILED(sq_compilebuffer(vm, source, static_cast<SQInteger>(strlen(source)), "bench", SQTrue)))
    {
        fprintf(stderr, "squirrel: compile failed\n");
        exit(1);
    }
    sq_pushroottable(vm);
    auto start = Clock::now();
    if (SQ_FAILED(sq_call(vm, 1, SQTrue, SQTrue)))
    {
        fprintf(stderr, "squirrel: run failed\n");
        exit(1);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    SQInteger value = 0;
    sq_getinteger(vm, -1, &value);
    result = value;
    sq_close(vm);
    return seconds;
}

double RunLua(const char* source, long long& result)
{
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    if (luaL_loadstring(state, source) != LUA_OK)
    {
        fprintf(stderr, "lua: %s\n", lua_tostring(state, -1));
        exit(1);
    }
    auto start = Clock::now();
    if (lua_pcall(state, 0, 1, 0) != LUA_OK)
    {
        fprintf(stderr, "lua: %s\n", lua_tostring(state, -1));
        exit(1);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result = static_cast<long long>(lua_tointeger(state, -1));
    lua_close(state);
    return seconds;
}
} // namespace

int main()
{
    bool withinBudget = true;
    for (const tWorkload& workload : WORKLOADS)
    {
        long long squirrelResult = 0, luaResult = 0;
        // Interleaved and best of three, so a noisy neighbour hits both languages alike.
        double squirrel = 1e9, lua = 1e9;
        for (int round = 0; round < 3; ++round)
        {
            double s = RunSquirrel(workload.m_pszSquirrel, squirrelResult);
            double l = RunLua(workload.m_pszLua, luaResult);
            squirrel = s < squirrel ? s : squirrel;
            lua = l < lua ? l : lua;
        }
        if (squirrelResult != luaResult)
        {
            fprintf(stderr, "%s: results differ (squirrel %lld, lua %lld)\n", workload.m_pszName,
                    squirrelResult, luaResult);
            return 1;
        }
        double ratio = squirrel / lua;
        withinBudget = withinBudget && ratio <= workload.m_fBudget;
        printf("%-34s squirrel %.3f s  lua %.3f s  ratio %.2f  (budget %.2f)\n", workload.m_pszName, squirrel,
               lua, ratio, workload.m_fBudget);
    }
    return withinBudget ? 0 : 2;
}
