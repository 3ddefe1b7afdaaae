// What one call into Lua may spend: the time limit ends runaway scripts however they try to keep
// running, and the server goes on.
#include "LuaFixture.h"

#include <Engine/CScripting.h>

#include <gmock/gmock.h>

#include <chrono>

using namespace Zenthic3D;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
constexpr uint32_t TIME_LIMIT_MS = 50;

class LuaLimits : public LuaFixture
{
protected:
    void SetTimeLimit(uint32_t milliseconds)
    {
        ScriptLimits limits = m_ResourceMgr.GetScripting().GetLimits();
        limits.m_TimeLimitMs = milliseconds;
        m_ResourceMgr.GetScripting().SetLimits(limits);
    }

    // A limit `headroom` bytes above what the state holds now.
    size_t SetMemoryHeadroom(size_t headroom)
    {
        ScriptLimits limits = m_ResourceMgr.GetScripting().GetLimits();
        m_Lua.CollectGarbage();
        limits.m_MemoryLimitBytes = headroom ? m_Lua.GetMemoryUsed() + headroom : 0;
        m_ResourceMgr.GetScripting().SetLimits(limits);
        return limits.m_MemoryLimitBytes;
    }
};

struct RunawayCase
{
    const char* m_pszName;
    const char* m_pszCode;
};

// Every way a script could keep a loop running once its call is past the limit. None may reach the
// record('kept running') that follows it.
const RunawayCase RUNAWAYS[] = {
    {"loop", "while true do end"},
    {"pcall", "pcall(function() while true do end end)"},
    {"pcall in a loop", "while true do pcall(function() while true do end end) end"},
    {"pcall of error in a loop", "while true do pcall(error, 'x') end"},
    {"xpcall", "xpcall(function() while true do end end, function(e) return e end)"},
    {"looping handler", "xpcall(function() while true do end end, function() while true do end end)"},
    {"resume", "coroutine.resume(coroutine.create(function() while true do end end))"},
    {"resume in a loop", "local co = coroutine.create(function() while true do coroutine.yield() end end)\n"
                         "while true do coroutine.resume(co) end"},
    {"wrap", "pcall(coroutine.wrap(function() while true do end end))"},
    {"coroutine catching",
     "coroutine.wrap(function() while true do pcall(function() while true do end end) end end)()"},
    {"load reader", "load(function() while true do end end)"},
    {"sort comparator", "pcall(table.sort, {3, 2, 1}, function() while true do end end)"},
    {"gsub replacement", "pcall(string.gsub, 'abc', '.', function() while true do end end)"},
    {"table.move", "pcall(table.move, {}, 1, math.maxinteger - 1, 2)"},
    // Patterns that backtrack for hours, through each pattern function.
    {"find backtracking", "(\"a\"):rep(40):find((\".-\"):rep(10) .. \"b\")"},
    {"match under pcall", "pcall(string.match, ('a'):rep(40), ('(.-)'):rep(10) .. 'b')"},
    {"gmatch", "for _ in ('a'):rep(40):gmatch(('a*'):rep(10) .. 'b') do end"},
    {"gsub under pcall", "pcall(string.gsub, ('a'):rep(40), ('a-a-'):rep(5) .. '$b', '')"},
    {"gsub in a loop",
     "while true do pcall(string.gsub, ('x'):rep(30), ('x?'):rep(30) .. ('x'):rep(30), '') end"},
    {"balance", "pcall(string.find, ('('):rep(200000), '%b()')"},
    {"longest run", "pcall(string.match, ('a'):rep(200000), 'a*b')"},
    {"plain find", "pcall(string.find, ('a'):rep(2000000), ('a'):rep(1000000) .. 'b', 1, true)"},
    {"nested handler", "addEvent('spin') addEventHandler('spin', function() while true do end end)\n"
                       "while true do triggerEvent('spin') end"},
};

TEST_F(LuaLimits, RunawayScriptsEndAtTheTimeLimitAndTheResourceRunsAgain)
{
    SetTimeLimit(TIME_LIMIT_MS);
    CLuaScriptEnvironment* spinner = NewEnvironment("spinner");
    for (const RunawayCase& runaway : RUNAWAYS)
    {
        SCOPED_TRACE(runaway.m_pszName);
        m_Records.clear();
        bool result = true;
        auto start = std::chrono::steady_clock::now();
        std::vector<std::string> log =
            RunLogged(std::string(runaway.m_pszCode) + "\nrecord('kept running')", spinner, &result);
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(result);
        EXPECT_THAT(log,
                    ElementsAre(AllOf(StartsWith("SCRIPT ERROR: "),
                                      HasSubstr("resource 'spinner' ran past its time limit of 50 ms"))));
        EXPECT_TRUE(m_Records.empty());
        EXPECT_LT(elapsed, std::chrono::seconds(2));
        EXPECT_EQ(lua_gethook(m_Lua.GetState()), nullptr);
        ASSERT_TRUE(Run("record('again', pcall(error, 'caught'))", spinner));
        EXPECT_THAT(OnlyRecord(), ElementsAre("s:again", "b:false", HasSubstr("caught")));
    }
}

TEST_F(LuaLimits, ATimerPastTheLimitIsLoggedAndTheNextTimerRuns)
{
    SetTimeLimit(TIME_LIMIT_MS);
    ASSERT_TRUE(
        Run("setTimeout(function() while true do end end, 1) setTimeout(function() record('next') end, 2)"));
    testing::internal::CaptureStdout();
    m_ResourceMgr.GetTimerHandlers().Process(0.010);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, HasSubstr("SCRIPT ERROR: test.lua:1: resource 'test' ran past its time limit of 50 ms"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:next")));
}

// A handler called from a script shares the script's deadline: alone, neither part is past it.
TEST_F(LuaLimits, NestedCallsShareTheOutermostDeadline)
{
    SetTimeLimit(300);
    ASSERT_TRUE(Run(R"(
        function busy(ms) local start = sdl.ticks while sdl.ticks - start < ms do end end
        addEvent('work')
        addEventHandler('work', function() busy(180) record('handler done') end)
    )"));
    ASSERT_TRUE(Run("busy(180) record('alone')"));
    bool result = true;
    std::vector<std::string> log =
        RunLogged("busy(180) triggerEvent('work') record('after')", nullptr, &result);
    EXPECT_FALSE(result);
    EXPECT_THAT(log, ElementsAre(HasSubstr("ran past its time limit of 300 ms")));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:alone")));
}

TEST_F(LuaLimits, ALimitOfZeroLetsCallsRunAsLongAsTheyNeed)
{
    SetTimeLimit(0);
    ASSERT_TRUE(Run("local start = sdl.ticks while sdl.ticks - start < 150 do end record('done')"));
    EXPECT_THAT(OnlyRecord(), ElementsAre("s:done"));
}

TEST_F(LuaLimits, StringRepeatsOfNothingAndFinalisersCannotHang)
{
    SetTimeLimit(TIME_LIMIT_MS);
    ASSERT_TRUE(Run(R"(
        record(string.rep('', math.maxinteger), ('x'):rep(3, ''), ('x'):rep(2, ','))
        record(pcall(setmetatable, {}, {__gc = function() while true do end end}))
        local t = setmetatable({}, {__index = function(_, k) return k end})
        record(t.key, getmetatable(setmetatable({}, {})) ~= nil)
    )"));
    ASSERT_EQ(m_Records.size(), 3u);
    EXPECT_THAT(m_Records[0], ElementsAre("s:", "s:xxx", "s:x,x"));
    EXPECT_THAT(m_Records[1], ElementsAre("b:false", HasSubstr("metatable with __gc")));
    EXPECT_THAT(m_Records[2], ElementsAre("s:key", "b:true"));
}

// The replaced pcall, xpcall, resume and wrap keep the stock behaviour scripts rely on.
TEST_F(LuaLimits, ProtectedCallsAndCoroutinesBehaveAsInStockLua)
{
    ASSERT_TRUE(Run(R"(
        record(pcall(function(a, b) return a + b, 'x' end, 1, 2))
        record(pcall(error, {code = 7}))
        record(xpcall(function(a) error('bad ' .. a) end, function(e) return 'handled: ' .. e end, 'input'))
        record(xpcall(function(...) return select('#', ...) end, print, nil, nil))
        local co = coroutine.create(function(a)
            local ok, b = pcall(coroutine.yield, a + 1)
            return ok, b * 2
        end)
        record(coroutine.resume(co, 1))
        record(coroutine.resume(co, 10))
        record(coroutine.resume(co))
        local gen = coroutine.wrap(function() for i = 1, 2 do coroutine.yield(i) end end)
        record(gen(), gen())
        record(pcall(coroutine.wrap(function() error('inside') end)))
        record(pcall(coroutine.resume, 5))
        local moved = table.move({1, 2, 3, 4}, 1, 3, 2)
        record(moved[1], moved[2], moved[3], moved[4], table.concat(table.move({1, 2}, 1, 2, 2, {9}), ','))
    )"));
    ASSERT_EQ(m_Records.size(), 11u);
    EXPECT_THAT(m_Records[0], ElementsAre("b:true", "i:3", "s:x"));
    EXPECT_THAT(m_Records[1], ElementsAre("b:false", "m{code=i:7,}"));
    EXPECT_THAT(m_Records[2], ElementsAre("b:false", HasSubstr("handled: test.lua:4: bad input")));
    EXPECT_THAT(m_Records[3], ElementsAre("b:true", "i:2"));
    EXPECT_THAT(m_Records[4], ElementsAre("b:true", "i:2"));
    EXPECT_THAT(m_Records[5], ElementsAre("b:true", "b:true", "i:20"));
    EXPECT_THAT(m_Records[6], ElementsAre("b:false", "s:cannot resume dead coroutine"));
    EXPECT_THAT(m_Records[7], ElementsAre("i:1", "i:2"));
    EXPECT_THAT(m_Records[8], ElementsAre("b:false", HasSubstr("test.lua:15: inside")));
    EXPECT_THAT(m_Records[9], ElementsAre("b:false", HasSubstr("coroutine expected")));
    EXPECT_THAT(m_Records[10], ElementsAre("i:1", "i:1", "i:2", "i:3", "s:9,1,2"));
}
// The allocator counts what the state holds: it agrees with Lua's own count.
TEST_F(LuaLimits, AllocationsPastTheMemoryLimitFailInTheScriptAndTheStateGoesOn)
{
    size_t limit = SetMemoryHeadroom(8 << 20);
    ASSERT_TRUE(Run(R"(
        record(pcall(string.rep, 'x', 64 * 1024 * 1024))
        record(pcall(function() local t = {} for i = 1, 1e8 do t[i] = i end end))
        record(pcall(function() local t = {} while true do t[#t + 1] = {tostring(#t)} end end))
        collectgarbage()
        record(#string.rep('x', 1024 * 1024), toColour(1, 2, 3), Vec3(3, 4, 0).length)
    )"));
    ASSERT_EQ(m_Records.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_THAT(m_Records[i], ElementsAre("b:false", HasSubstr("not enough memory"))) << i;
    EXPECT_THAT(m_Records[3], ElementsAre("i:1048576", "i:-16711165", "d:5"));
    EXPECT_LE(m_Lua.GetMemoryUsed(), limit);
    lua_State* state = m_Lua.GetState();
    EXPECT_EQ(m_Lua.GetMemoryUsed(),
              static_cast<size_t>(lua_gc(state, LUA_GCCOUNT, 0)) * 1024 + lua_gc(state, LUA_GCCOUNTB, 0));

    // A resource that keeps what it took starves the machine until it stops.
    auto* hoarder = static_cast<CLuaScriptEnvironment*>(m_Lua.CreateEnvironment("hoarder"));
    bool result = true;
    std::vector<std::string> log =
        RunLogged("hoard = {} while true do hoard[#hoard + 1] = {} end", hoarder, &result);
    EXPECT_FALSE(result);
    EXPECT_THAT(
        log, ElementsAre("SCRIPT ERROR: not enough memory in resource 'hoarder' (the Lua memory limit is " +
                         std::to_string(limit) + " bytes)"));
    EXPECT_FALSE(Run("record(#string.rep('x', 1024 * 1024))"));
    hoarder->Destroy();
    m_Lua.CollectGarbage();
    ASSERT_TRUE(Run("record(#string.rep('x', 1024 * 1024))"));
    EXPECT_THAT(m_Records.back(), ElementsAre("i:1048576"));

    SetMemoryHeadroom(0);
    ASSERT_TRUE(Run("record(#string.rep('x', 64 * 1024 * 1024))"));
    EXPECT_THAT(m_Records.back(), ElementsAre("i:67108864"));
}

// Natives run outside the limit: what they hand the script arrives whole, and no Lua error leaves
// their C++ frames. A handler failing at the limit is logged, and its caller goes on.
TEST_F(LuaLimits, NativesAndHandlersAtTheMemoryLimitLeaveTheServerWorking)
{
    // Room for the numbers (4 MiB, 6 MiB while growing), not for their copy as well.
    SetMemoryHeadroom(7 << 20);
    bool result = false;
    std::vector<std::string> log = RunLogged(R"(
        local numbers = {}
        for i = 1, 256 * 1024 do numbers[i] = i end
        local ok, copy = pcall(echo, numbers)
        record(ok, ok and #copy == #numbers)
        ok, copy, numbers = nil, nil, nil
        collectgarbage()
        addEvent('grow')
        addEventHandler('grow', function(event, text) local t = {} while true do t[#t + 1] = text .. #t end end)
        record(triggerEvent('grow', nil, 'z'), echo('after'))
    )",
                                             nullptr, &result);
    EXPECT_TRUE(result);
    EXPECT_THAT(log, ElementsAre(HasSubstr("SCRIPT ERROR: not enough memory in resource 'test'")));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("b:true", "b:true"), ElementsAre("b:false", "s:after")));
}
} // namespace
