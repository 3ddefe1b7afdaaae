// Hostile resource scripts: what one resource does must neither crash the server, reach the host nor
// change what another resource sees.
#include "LuaFixture.h"

#include <gmock/gmock.h>

using namespace Zenthic3D;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
// Empty subclass so these tests run under their own suite name with LuaFixture's state, resource
// and records.
class LuaSandbox : public LuaFixture
{
};

// A file handle given an instance's user value once passed for that instance, and a Vec3 getter then
// read a CScriptReference out of a FILE*.
TEST_F(LuaSandbox, ForeignUserdataNeverPassAsObjects)
{
    // The user value is set from C, since the script's debug table has no setuservalue (first
    // record below); even with the scripting instance's address as its user value, the file handle
    // must count as neither an object nor a reference.
    lua_State* state = m_Lua.GetState();
    ASSERT_TRUE(Run("v = Vec3(1, 2, 3)"));
    lua_getglobal(state, "io");
    lua_getfield(state, -1, "stdout");
    lua_pushlightuserdata(state, &m_Lua);
    lua_setuservalue(state, -2);
    EXPECT_FALSE(m_Lua.IsObjectUserData(state, -1));
    EXPECT_EQ(m_Lua.ToReference(state, -1), nullptr);
    // Pops the handle and the io table.
    lua_pop(state, 2);

    ASSERT_TRUE(Run(R"(
        record(pcall(debug.setuservalue, io.stdout, v))
        record(pcall(Vec3.__index, io.stdout, 'x'))
        record(pcall(Vec3.__newindex, io.stdout, 'x', 1))
        record(pcall(Vec3.normalise, io.stdout))
        record(pcall(Vec3.__gc, io.stdout))
        -- An instance of another class is an object, but not a Vec3.
        record(pcall(Vec3.__index, Vec2(1, 2), 'x'))
        record(echo(io.stdout) ~= nil, v.x)
    )"));
    // Seven records: the debug call fails for lack of the function, the three member functions
    // reject the handle as a null 'this', __gc rejects it by type, a Vec2 is turned away by class,
    // and the last shows the handle passes through echo while v keeps x = 1.
    ASSERT_EQ(m_Records.size(), 7u);
    EXPECT_THAT(m_Records[0], ElementsAre("b:false", HasSubstr("attempt to call a nil value")));
    EXPECT_THAT(m_Records[1], ElementsAre("b:false", HasSubstr("'this' is null")));
    EXPECT_THAT(m_Records[2], ElementsAre("b:false", HasSubstr("'this' is null")));
    EXPECT_THAT(m_Records[3], ElementsAre("b:false", HasSubstr("'this' is null")));
    EXPECT_THAT(m_Records[4], ElementsAre("b:false", HasSubstr("Vec3 expected, got userdata")));
    EXPECT_THAT(m_Records[5], ElementsAre("b:false", HasSubstr("Vec3 expected for 'this'")));
    EXPECT_THAT(m_Records[6], ElementsAre("b:true", "d:1"));
}

TEST_F(LuaSandbox, DebugKeepsOnlyTraceback)
{
    // pairs lists every key of debug, so the single name "traceback" shows nothing else is left,
    // and the call shows it still works.
    ASSERT_TRUE(Run(R"(
        local names = {}
        for name in pairs(debug) do names[#names + 1] = name end
        record(table.concat(names, ','), debug.traceback('where'))
    )"));
    EXPECT_THAT(OnlyRecord(), ElementsAre("s:traceback", StartsWith("s:where\nstack traceback:")));
}

TEST_F(LuaSandbox, StringMethodsComeFromTheRunningResourcesStringLibrary)
{
    // This resource exists before the first one changes anything, so it shows the changes reach no
    // resource already running; the one created after them shows the same for new resources.
    CLuaScriptEnvironment* other = NewEnvironment();
    // rawequal shows the metatable's __index is this resource's string table itself, so a change
    // made through either shows in both; after string = nil, ('z'):rep still works because methods
    // are found through the metatable, not the global.
    ASSERT_TRUE(Run(R"(
        getmetatable('').__index.upper = function() return 'changed' end
        function string.trim(s) return (s:gsub('^%s+', '')) end
        record(('x'):upper(), string.upper('x'), ('  y'):trim(), rawequal(getmetatable('').__index, string))
        string = nil
        record(('z'):rep(2))
    )"));
    ASSERT_TRUE(
        Run("record(('x'):upper(), string.upper('x'), pcall(function() return ('y'):trim() end))", other));
    ASSERT_TRUE(Run("record(('x'):upper(), string.upper('x'), string.trim)", NewEnvironment()));
    // The metatable scripts see is theirs: replacing its __index redirects their own strings only.
    ASSERT_TRUE(Run(R"(
        getmetatable('').__index = function(s, key) return function() return key .. s end end
        record(('x'):anything())
    )",
                    other));
    ASSERT_TRUE(Run("record(('x'):upper())"));
    ASSERT_EQ(m_Records.size(), 6u);
    EXPECT_THAT(m_Records[0], ElementsAre("s:changed", "s:changed", "s:y", "b:true"));
    EXPECT_THAT(m_Records[1], ElementsAre("s:zz"));
    EXPECT_THAT(m_Records[2], ElementsAre("s:X", "s:X", "b:false",
                                          HasSubstr("attempt to call a nil value (method 'trim')")));
    EXPECT_THAT(m_Records[3], ElementsAre("s:X", "s:X", "nil"));
    EXPECT_THAT(m_Records[4], ElementsAre("s:anythingx"));
    EXPECT_THAT(m_Records[5], ElementsAre("s:changed"));
}

TEST_F(LuaSandbox, ClassesAreReadOnlyAndRawChangesStayInTheResource)
{
    CLuaScriptEnvironment* other = NewEnvironment();
    // Five assignments to the class and one to an instance's metatable each raise the read-only
    // error, giving records 0 to 5; setmetatable on the class is refused as protected, and
    // getmetatable of the class returns false.
    ASSERT_TRUE(Run(R"(
        for _, name in ipairs({'normalise', '__index', '__gc', '__newindex', 'is_a'}) do
            record(pcall(function() Vec3[name] = nil end))
        end
        record(pcall(function() getmetatable(Vec3(1, 2, 3)).normalise = nil end))
        record(pcall(setmetatable, Vec3, nil))
        record(getmetatable(Vec3))
        rawset(Vec3, 'normalise', 'mine')
        rawset(getmetatable(Vec3(1, 2, 3)), '__index', 'mine')
        rawset(Vec3, '__gc', 'mine')
        local v = Vec3(3, 4, 0)
        record(Vec3.normalise, v.length, v:is_a(Vec3), type(v.normalise))
    )"));
    // In the other resource every member is still a function and normalise works: (3, 4, 0) has
    // length 5, so x becomes 0.6; the forced collection of the dropped instance must also run
    // without a script error.
    ASSERT_TRUE(Run(R"(
        local v = Vec3(3, 4, 0)
        v:normalise()
        record(type(Vec3.normalise), type(Vec3.__index), type(Vec3.__gc), v.x, v:is_a(Vec3))
        v = nil
        collectgarbage()
    )",
                    other));
    ASSERT_EQ(m_Records.size(), 10u);
    for (size_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_THAT(m_Records[i], ElementsAre("b:false", HasSubstr("of class Vec3: classes are read-only")));
    }
    EXPECT_THAT(m_Records[6], ElementsAre("b:false", HasSubstr("cannot change a protected metatable")));
    EXPECT_THAT(m_Records[7], ElementsAre("b:false"));
    // Raw sets do land in the first resource: Vec3.normalise reads "mine", yet instances there
    // still find length, is_a and a function normalise.
    EXPECT_THAT(m_Records[8], ElementsAre("s:mine", "d:5", "b:true", "s:function"));
    EXPECT_THAT(m_Records[9], ElementsAre("s:function", "s:function", "s:function", "d:0.6", "b:true"));
}

TEST_F(LuaSandbox, IteratingAClassListsItsMembersAndNoSharedTable)
{
    // Counts keys that are not strings and values that are tables; both counts must be zero, and
    // the three names must be among the string keys.
    ASSERT_TRUE(Run(R"(
        local names, tables, others = {}, 0, 0
        for key, value in pairs(Vec3) do
            if type(key) ~= 'string' then others = others + 1 end
            if type(value) == 'table' then tables = tables + 1 end
            names[key] = true
        end
        record(names.normalise, names.__name, names.is_a, tables, others)
    )"));
    EXPECT_THAT(OnlyRecord(), ElementsAre("b:true", "b:true", "b:true", "i:0", "i:0"));
}

TEST_F(LuaSandbox, FileHandlesAndTheCollectorAreTheServersToKeep)
{
    // write returns the handle itself, io.close refuses a standard file with nil and a message,
    // and assigning into the handle fails.
    ASSERT_TRUE(Run(R"(
        record(io.stdout:write('') == io.stdout, io.type(io.stdout), io.close(io.stdout))
        record(pcall(function() io.stdout.write = nil end))
        record(pcall(collectgarbage, 'stop'))
        record(pcall(collectgarbage, 'setpause', 0))
        record(collectgarbage('isrunning'), type(collectgarbage('count')), collectgarbage())
    )"));
    ASSERT_EQ(m_Records.size(), 5u);
    EXPECT_THAT(m_Records[0], ElementsAre("b:true", "s:file", "nil", "s:cannot close standard file"));
    EXPECT_EQ(m_Records[1][0], "b:false");
    // collectgarbage rejects 'stop' and 'setpause' as invalid options, so a script can neither
    // halt the collector nor change its pacing, while 'isrunning', 'count' and a full collection,
    // which returns 0, still work.
    EXPECT_THAT(m_Records[2], ElementsAre("b:false", HasSubstr("invalid option 'stop'")));
    EXPECT_THAT(m_Records[3], ElementsAre("b:false", HasSubstr("invalid option 'setpause'")));
    EXPECT_THAT(m_Records[4], ElementsAre("b:true", "s:number", "i:0"));
}
} // namespace
