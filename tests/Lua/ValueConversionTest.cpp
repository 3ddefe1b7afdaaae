#include "LuaFixture.h"

#include <gmock/gmock.h>

using namespace Zenthic3D;
using ::testing::ElementsAre;

namespace
{
struct ConversionCase
{
    const char* m_pszExpression;
    std::string m_Expected;
};

class LuaValues : public LuaFixture
{
};

TEST_F(LuaValues, LuaValuesArriveAsTheMatchingArgument)
{
    const ConversionCase cases[] = {
        {"2.0", "d:2"},
        {"2", "i:2"},
        {"-1", "i:-1"},
        {"2147483646", "i:2147483646"},
        {"2147483647", "l:2147483647"},
        // Below the 32-bit range only the low 32 bits are kept.
        {"-4294967297", "i:-1"},
        {"true", "b:true"},
        {"nil", "nil"},
        {"'a\\0b'", std::string("s:a\0b", 5)},
        {"{10, 20, 30}", "a[i:10,i:20,i:30]"},
        {"{a = 1}", "m{a=i:1,}"},
        {"{}", "m{}"},
        {"{1, 2, x = 3}", "a[i:1,i:2]"},
        {"{{1}, {b = 2.5}}", "a[a[i:1],m{b=d:2.5,}]"},
        // Keys Lua does not turn into strings are skipped; number keys become their text.
        {"{[1.5] = 'f', [true] = 1, [{}] = 2, k = 'v'}", "m{1.5=s:f,k=s:v,}"},
        {"function() end", "fn"},
        {"Vec3(1, 2, 3)", "v3:(1,2,3)"},
        {"coroutine.create(function() end)", "tag13"},
        {"io.stdout", "tag13"},
        // A table inside itself cannot be converted where it recurs.
        {"(function() local t = {} t[1] = t return t end)()", "a[undefined]"},
    };
    for (const ConversionCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.m_pszExpression);
        m_Records.clear();
        ASSERT_TRUE(Run(std::string("record(") + testCase.m_pszExpression + ")"));
        EXPECT_THAT(OnlyRecord(), ElementsAre(testCase.m_Expected));
    }
}

// Successive calls may share their number values; each call must still see its own values, and a value
// a native kept must not change afterwards.
TEST_F(LuaValues, SuccessiveCallsSeeTheirOwnNumbers)
{
    ASSERT_TRUE(Run(R"(
        for i = 1, 3 do record(i, i + 0.5) end
        record(2147483647, 1)
        record(1.5, 2)
        record()
        keep(5)
        record(6)
    )"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("i:1", "d:1.5"), ElementsAre("i:2", "d:2.5"),
                                       ElementsAre("i:3", "d:3.5"), ElementsAre("l:2147483647", "i:1"),
                                       ElementsAre("d:1.5", "i:2"), ElementsAre(), ElementsAre("i:6")));
    EXPECT_EQ(DescribeValue(m_pKept.Get()), "i:5");
}

TEST_F(LuaValues, NativeResultsArriveAsLuaValues)
{
    ASSERT_TRUE(Run(R"(
        local map = echo({a = 1, b = 'x'})
        local array = echo({10, 20})
        record(map.a, map.b, #array, array[1], array[2])
        record(math.type(echo(2)), math.type(echo(2.5)), echo(2147483647) == 2147483647, echo(nil) == nil)
        local v = echo(Vec3(1, 2, 3))
        record(v:is_a(Vec3), v.x, v.y, v.z)
        -- Values without an engine form come back as themselves.
        local thread = coroutine.create(function() end)
        record(rawequal(echo(thread), thread), rawequal(echo(io.stdout), io.stdout))
    )"));
    ASSERT_EQ(m_Records.size(), 4u);
    EXPECT_THAT(m_Records[0], ElementsAre("i:1", "s:x", "i:2", "i:10", "i:20"));
    EXPECT_THAT(m_Records[1], ElementsAre("s:integer", "s:float", "b:true", "b:true"));
    EXPECT_THAT(m_Records[2], ElementsAre("b:true", "d:1", "d:2", "d:3"));
    EXPECT_THAT(m_Records[3], ElementsAre("b:true", "b:true"));
}

TEST_F(LuaValues, FunctionValuesComeBackCallable)
{
    ASSERT_TRUE(Run(R"(
        local f = echo(function(x) record('called', x) return x * 2 end)
        record(type(f), f(21))
    )"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:called", "i:21"), ElementsAre("s:function", "i:42")));
}
} // namespace
