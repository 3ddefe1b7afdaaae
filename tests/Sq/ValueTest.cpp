// Values between Squirrel and the engine, both ways.
#include "SqFixture.h"

#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CNativeState.h>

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

using SqValues = SqFixture;

TEST_F(SqValues, SquirrelValuesArriveAsTheMatchingArgument)
{
    const ConversionCase cases[] = {
        {"2", "i:2"},
        {"-1", "i:-1"},
        {"2147483646", "i:2147483646"},
        {"2147483647", "l:2147483647"},
        {"9223372036854775807", "l:9223372036854775807"},
        // Below the 32-bit range only the low 32 bits are kept.
        {"-4294967297", "i:-1"},
        {"2.5", "f:2.5"},
        {"true", "b:true"},
        {"null", "nil"},
        {"\"a\\0b\"", std::string("s:a\0b", 5)},
        {"[10, 20, 30]", "a[i:10,i:20,i:30]"},
        {"[[1], [2.5, \"x\"], []]", "a[a[i:1],a[f:2.5,s:x],a[]]"},
        {"function() {}", "fn"},
        {"Vec3(1, 2, 3)", "v3:(1,2,3)"},
        {"blob(3)", std::string("y:\0\0\0", 5)},
        // An instance of a class without an object, or of a script class, stands for nothing.
        {"Vec3.instance()", "nil"},
        {"(class {})()", "nil"},
        // What has no engine form is carried by reference.
        {"{a = 1}", "tag20"},
        {"print", "tag20"},
        {"Vec3", "tag20"},
        {"newthread(function() {})", "tag20"},
        {"Vec3(1, 2, 3).weakref()", "tag20"},
        // An array inside itself cannot be converted where it recurs.
        {"(function() { local a = [1]; a.append(a); return a })()", "a[i:1,undefined]"},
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
TEST_F(SqValues, SuccessiveCallsSeeTheirOwnNumbers)
{
    ASSERT_TRUE(Run(R"sq(
        for (local i = 1; i <= 3; i++) record(i, i + 0.5)
        record(2147483647, 1)
        record(1.5, 2)
        record()
        keep(5)
        record(6)
    )sq"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("i:1", "f:1.5"), ElementsAre("i:2", "f:2.5"),
                                       ElementsAre("i:3", "f:3.5"), ElementsAre("l:2147483647", "i:1"),
                                       ElementsAre("f:1.5", "i:2"), ElementsAre(), ElementsAre("i:6")));
    EXPECT_EQ(DescribeValue(m_pKept.Get()), "i:5");
}

TEST_F(SqValues, NativeResultsArriveAsSquirrelValues)
{
    ASSERT_TRUE(Run(R"sq(
        record(typeof echo(2147483647), echo(2147483647) == 2147483647, typeof echo(2.5), echo(null) == null)
        local text = echo("a\0b")
        record(text.len(), text[2])
        local array = echo([10, [20, "x"]])
        record(array.len(), array[0], array[1][0], array[1][1])
        local bytes = echo(blob(4))
        record(typeof bytes, bytes.len())
        local v = echo(Vec3(1, 2, 3))
        record(typeof v, v instanceof Vec3, v.x, v.y, v.z)
        // Values without an engine form come back as themselves to the resource they came from.
        local table = {a = 1}
        local thread = newthread(function() {})
        local f = function(x) { return x * 2 }
        record(echo(table) == table, echo(thread) == thread, echo(f) == f, echo(print) == print)
    )sq"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:integer", "b:true", "s:float", "b:true"),
                                       ElementsAre("i:3", "i:98"), ElementsAre("i:2", "i:10", "i:20", "s:x"),
                                       ElementsAre("s:blob", "i:4"),
                                       ElementsAre("s:Vec3", "b:true", "f:1", "f:2", "f:3"),
                                       ElementsAre("b:true", "b:true", "b:true", "b:true")));
}

TEST_F(SqValues, ValuesOfOneResourceReachAnotherAsNull)
{
    // kept() hands the value keep() was given to whoever calls.
    ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
    global.RegisterFunction(
        "kept", "",
        [](CNativeState* state, int, void* userData)
        {
            state->m_RVal.Add(static_cast<SqFixture*>(userData)->m_pKept.Get());
            return true;
        },
        this);
    CSqScriptEnvironment* owner = NewEnvironment("owner");
    CSqScriptEnvironment* stranger = NewEnvironment("stranger");
    ASSERT_TRUE(Run("keep({secret = 1}); record(kept().secret)", owner));
    ASSERT_TRUE(Run("record(kept())", stranger));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("i:1"), ElementsAre("nil")));
}

TEST_F(SqValues, MapsAndByteStringsFromNativesBecomeTablesAndBlobs)
{
    ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
    global.RegisterFunction("makeMap", "",
                            [](CNativeState* state, int, void*)
                            {
                                auto* map = new CArgumentMap();
                                for (int i = 0; i < 9; ++i)
                                    map->Set("k" + std::to_string(i), new CArgumentInteger(i));
                                map->Set("nested", new CArgumentArray());
                                state->m_RVal.Append(map);
                                return true;
                            });
    global.RegisterFunction("makeBytes", "",
                            [](CNativeState* state, int, void*)
                            {
                                const uint8_t bytes[] = {1, 0, 255};
                                state->m_RVal.Append(new CArgumentBytes(bytes, sizeof(bytes)));
                                return true;
                            });
    CSqScriptEnvironment* environment = NewEnvironment();
    ASSERT_TRUE(Run(R"sq(
        local map = makeMap()
        record(typeof map, map.len(), map.k0, map.k8, typeof map.nested)
        local bytes = makeBytes()
        record(typeof bytes, bytes.len(), bytes[0], bytes[1], bytes[2])
    )sq",
                    environment));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:table", "i:10", "i:0", "i:8", "s:array"),
                                       ElementsAre("s:blob", "i:3", "i:1", "i:0", "i:255")));
}

TEST_F(SqValues, FunctionValuesComeBackCallable)
{
    ASSERT_TRUE(Run(R"sq(
        local f = echo(function(x) { record("called", x); return x * 2 })
        record(typeof f, f(21))
        // A function of another kind (here the script's own, made into a Function object) is called
        // where it came from.
        local g = echo(reflection.createFunction(function(x) { return x + 1 }))
        record(typeof g, reflection.call(g, 1))
    )sq"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:called", "i:21"), ElementsAre("s:function", "i:42"),
                                       ElementsAre("s:Function", "i:2")));
}
} // namespace
