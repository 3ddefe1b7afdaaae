#include "LuaFixture.h"

#include <Engine/CMemoryStream.h>
#include <Engine/Strong.h>

#include <gmock/gmock.h>

using namespace Zenthic3D;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
class LuaEnvironment : public LuaFixture
{
};

// Paths out of the sandbox: to the host's files, processes and console, to the registry (and through it
// every other resource), to upvalues, locals, user values, hooks and the metatables of other types.
TEST_F(LuaEnvironment, ScriptsFindNoWayToTheSystem)
{
    ASSERT_TRUE(Run(R"(
        local reachable = {}
        for path in ([[
            os.execute os.getenv os.remove os.rename os.tmpname os.setlocale os.exit
            io.open io.lines io.popen io.tmpfile io.input io.output io.read io.stdin
            dofile loadfile require package
            debug.debug debug.getregistry debug.getinfo debug.getlocal debug.setlocal debug.getupvalue
            debug.setupvalue debug.upvalueid debug.upvaluejoin debug.getuservalue debug.setuservalue
            debug.gethook debug.sethook debug.getmetatable debug.setmetatable
            io.stdout.read io.stdout.lines io.stdout.seek io.stdout.setvbuf io.stdout.close
            io.stdout.__index io.stdout.__gc getmetatable(io.stdout)
        ]]):gmatch('%S+') do
            if load('return ' .. path)() ~= nil then reachable[#reachable + 1] = path end
        end
        record(table.concat(reachable, ' '))
    )"));
    EXPECT_THAT(OnlyRecord(), ElementsAre("s:"));
}

TEST_F(LuaEnvironment, LibraryTablesHoldExactlyTheirEntries)
{
    ASSERT_TRUE(Run(R"(
        local function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
        record(count(string), count(table), count(math), count(os), count(debug), count(utf8),
               count(coroutine), count(io))
        record(type(os.time), type(io.write), type(debug.traceback), math.pi == math.pi, rawequal(_G, _ENV))
    )"));
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("i:17", "i:7", "i:27", "i:4", "i:1", "i:6", "i:7", "i:6"),
                            ElementsAre("s:function", "s:function", "s:function", "b:true", "b:true")));
}

TEST_F(LuaEnvironment, EnvironmentsAreIsolated)
{
    CLuaScriptEnvironment* other = NewEnvironment();
    ASSERT_TRUE(Run("shared = 1 string.upper = nil math.pi = 3", other));
    ASSERT_TRUE(Run("record(shared, string.upper('a'), math.pi > 3.14)"));
    ASSERT_TRUE(Run("record(shared, string.upper, ('x'):rep(2))", other));
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("nil", "s:A", "b:true"), ElementsAre("i:1", "nil", "s:xx")));
}

TEST_F(LuaEnvironment, DefineConstantsAreIntegersWithUnsignedValuesKept)
{
    m_ResourceMgr.GetDefineHandlers().Define("TEST_SIGNED", int32_t{-1});
    m_ResourceMgr.GetDefineHandlers().Define("TEST_UNSIGNED", uint32_t{0xFFFFFFFF});
    CLuaScriptEnvironment* environment = NewEnvironment();
    ASSERT_TRUE(Run(R"(
        record(COLOUR_WHITE == 4294967295, math.type(COLOUR_WHITE), TEST_SIGNED, TEST_UNSIGNED == 4294967295)
    )",
                    environment));
    EXPECT_THAT(OnlyRecord(), ElementsAre("b:true", "s:integer", "i:-1", "b:true"));
}

TEST_F(LuaEnvironment, NamespacesAreTablesWithTheirProperties)
{
    ASSERT_TRUE(Run(R"(
        record(type(reflection.call), type(reflection.Function), type(platform.name), type(sdl.ticks))
        record(pcall(function() platform.name = 'x' end))
        platform.extra = 5
        record(platform.extra, platform.missing)
    )"));
    ASSERT_EQ(m_Records.size(), 3u);
    EXPECT_THAT(m_Records[0], ElementsAre("s:function", "s:table", "s:string", "s:number"));
    EXPECT_EQ(m_Records[1][0], "b:false");
    EXPECT_THAT(m_Records[1][1], HasSubstr("property 'name' readonly"));
    EXPECT_THAT(m_Records[2], ElementsAre("i:5", "nil"));
}

TEST_F(LuaEnvironment, PrintJoinsTheArgumentsWithTabsIntoOneLogLine)
{
    std::vector<std::string> log = RunLogged("print('a', 1, nil, true, 2.5, Vec3(1, 0, 0))");
    EXPECT_THAT(log, ElementsAre("a\t1\tnil\ttrue\t2.5\tX: 1.000 Y: 0.000 Z: 0.000"));
    log = RunLogged("tostring = function(v) return 'seen' end print(1, 2)");
    EXPECT_THAT(log, ElementsAre("seen\tseen"));
    ASSERT_TRUE(Run("tostring = function() return {} end record(pcall(print, 1))"));
    EXPECT_THAT(OnlyRecord(),
                ElementsAre("b:false", HasSubstr("'tostring' must return a string to 'print'")));
}

TEST_F(LuaEnvironment, ASyntaxErrorIsLoggedOnceAndNothingRuns)
{
    bool result = true;
    std::vector<std::string> log = RunLogged("record('ran')\nx = = 1", nullptr, &result);
    EXPECT_FALSE(result);
    ASSERT_THAT(log, ElementsAre(HasSubstr("SCRIPT ERROR: test.lua:2:")));
    EXPECT_TRUE(m_Records.empty());
}

TEST_F(LuaEnvironment, LoadCompilesTextIntoTheCallersEnvironment)
{
    ASSERT_TRUE(Run(R"(
        z = 3
        record(load('return z + 1')(), load('return 7', 'chunk', 'b')())
        local sandbox = {}
        load('y = 5', 'chunk', 't', sandbox)()
        record(sandbox.y, y)
        local pieces = {'return ', '4', '2'}
        local i = 0
        record(load(function() i = i + 1 return pieces[i] end)())
        local f, message = load('return = 1')
        record(f, message)
    )"));
    ASSERT_EQ(m_Records.size(), 4u);
    EXPECT_THAT(m_Records[0], ElementsAre("i:4", "i:7"));
    EXPECT_THAT(m_Records[1], ElementsAre("i:5", "nil"));
    EXPECT_THAT(m_Records[2], ElementsAre("i:42"));
    EXPECT_THAT(m_Records[3], ElementsAre("nil", HasSubstr("[string \"return = 1\"]:1:")));
}

TEST_F(LuaEnvironment, LoadRefusesBinaryChunksAndOtherValues)
{
    ASSERT_TRUE(Run(R"(
        record(load(string.dump(function() return 1 end)))
        record(load(string.dump(function() return 1 end), 'x', 'b'))
        record(pcall(load, {}))
    )"));
    ASSERT_EQ(m_Records.size(), 3u);
    EXPECT_THAT(m_Records[0], ElementsAre("nil", HasSubstr("binary chunk")));
    EXPECT_THAT(m_Records[1], ElementsAre("nil", HasSubstr("binary chunk")));
    EXPECT_THAT(m_Records[2], ElementsAre("b:false", HasSubstr("function expected, got table")));
}

TEST_F(LuaEnvironment, DestroyedEnvironmentsLeaveNoLuaMemoryBehind)
{
    lua_State* state = m_Lua.GetState();
    auto collectedKilobytes = [&]
    {
        m_Lua.CollectGarbage();
        m_Lua.CollectGarbage();
        return lua_gc(state, LUA_GCCOUNT, 0);
    };
    auto cycle = [&]
    {
        auto* environment = static_cast<CLuaScriptEnvironment*>(m_Lua.CreateEnvironment("cycle"));
        std::string code = "v = Vec3(1, 2, 3) f = function() end addEvent('cycle') t = {v, f, {x = 1}}";
        Strong<CMemoryStream> stream(new CMemoryStream(code.data(), code.size()));
        EXPECT_TRUE(environment->DoFile(stream.Get(), "cycle.lua"));
        environment->Destroy();
    };
    cycle();
    int before = collectedKilobytes();
    for (int i = 0; i < 1000; ++i)
        cycle();
    EXPECT_LE(collectedKilobytes(), before + 4);
}
} // namespace
