// Globals of a new environment, the console, constants, namespaces, error reports and promises.
#include "JSHarness.h"

#include <Engine/CArgumentValue.h>

namespace Zenthic3D
{
namespace
{
class EnvironmentTest : public JSHarness
{
};

TEST_F(EnvironmentTest, GlobalsAreThereAndNotEnumerable)
{
    ASSERT_NE(m_pEnvironment, nullptr);
    EXPECT_TRUE(Run("record(global === this, typeof console.log, typeof collectGarbage, collectGarbage(),"
                    " typeof Reflect.parse, Object.keys(global).join(','), typeof toColour, typeof Vec3,"
                    " collectGarbage.length, console.assert.length, console.error.length);"));
    const CArgumentArray& values = Recorded();
    ASSERT_EQ(values.GetCount(), 11u);
    EXPECT_TRUE(values[0]->ToBoolean());
    EXPECT_STREQ(values[1]->ToString(), "function");
    EXPECT_STREQ(values[2]->ToString(), "function");
    EXPECT_EQ(values[3]->GetType(), ARGUMENT_UNDEFINED);
    EXPECT_STREQ(values[4]->ToString(), "function");
    EXPECT_STREQ(values[5]->ToString(), "");
    EXPECT_STREQ(values[6]->ToString(), "function");
    EXPECT_STREQ(values[7]->ToString(), "function");
    int32_t length = -1;
    EXPECT_TRUE(values[8]->ToNumber(length) && length == 0);
    EXPECT_TRUE(values[9]->ToNumber(length) && length == 2);
    EXPECT_TRUE(values[10]->ToNumber(length) && length == 1);
}

TEST_F(EnvironmentTest, ConsoleLogsOnlyItsFirstArgument)
{
    EXPECT_TRUE(Run("console.log('first', 'second'); console.info(12); console.warn(); console.error({});"
                    "console.assert(true, 'quiet'); console.assert(0, 'loud');"));
    EXPECT_EQ(m_Lines, (std::vector<std::string>{"first", "12", "undefined", "[object Object]", "loud"}));
}

TEST_F(EnvironmentTest, ConsoleThrowsWhenConversionThrows)
{
    EXPECT_TRUE(Run("try { console.log({ toString() { throw new Error('no text'); } }); }"
                    "catch (e) { record(e.message); }"));
    EXPECT_STREQ(Recorded()[0]->ToString(), "no text");
}

TEST_F(EnvironmentTest, UncaughtErrorLogsMessageAndPosition)
{
    EXPECT_FALSE(Run("var a = 1;\n  throw new Error('boom');"));
    EXPECT_TRUE(HasLine("Error: boom")) << testing::PrintToString(m_Lines);
    EXPECT_TRUE(HasLine("File: test.js Line: 2 Column: 9")) << testing::PrintToString(m_Lines);
}

TEST_F(EnvironmentTest, SyntaxErrorFailsTheFile)
{
    EXPECT_FALSE(Run("function (\n"));
    ASSERT_FALSE(m_Lines.empty());
    EXPECT_NE(m_Lines[0].find("SyntaxError"), std::string::npos);
    EXPECT_TRUE(HasLine("File: test.js Line: 1 Column: 9")) << testing::PrintToString(m_Lines);
}

TEST_F(EnvironmentTest, NativeErrorsAreCatchableWithTheLastErrorText)
{
    EXPECT_TRUE(Run("try { toColour('red'); } catch (e) { record(e.message); }"));
    EXPECT_STREQ(Recorded()[0]->ToString(), "Expected integer for argument 1");
}

TEST_F(EnvironmentTest, RejectedPromiseIsReported)
{
    EXPECT_TRUE(Run("Promise.reject(new Error('refused'));"));
    EXPECT_TRUE(HasLine("Error: refused")) << testing::PrintToString(m_Lines);
}

TEST_F(EnvironmentTest, PromiseJobsAndAsyncFunctionsRunBeforeTheCallReturns)
{
    EXPECT_TRUE(Run("var order = [];"
                    "async function later() { order.push('a'); await null; order.push('c'); }"
                    "later(); order.push('b');"
                    "Promise.resolve().then(() => record(order.join('')));"));
    ASSERT_EQ(Recorded().GetCount(), 1u);
    EXPECT_STREQ(Recorded()[0]->ToString(), "abc");
}

TEST_F(EnvironmentTest, ConstantsAreReadOnlyAndHidden)
{
    m_ResourceMgr.GetDefineHandlers().Define("TEST_SIGNED", -5);
    m_ResourceMgr.GetDefineHandlers().Define("TEST_UNSIGNED", 0xFFFFFFFFu);
    m_pEnvironment->Destroy();
    m_pEnvironment = static_cast<CJSScriptEnvironment*>(m_JS.CreateEnvironment("constants"));
    EXPECT_TRUE(
        Run("TEST_SIGNED = 3; record(TEST_SIGNED, TEST_UNSIGNED, Object.keys(global).indexOf('TEST_SIGNED'));"
            "(function () { 'use strict'; try { TEST_SIGNED = 4; } catch (e) { record(e instanceof "
            "TypeError); } })();"));
    const CArgumentArray& values = Recorded();
    ASSERT_EQ(values.GetCount(), 1u);
    EXPECT_TRUE(values[0]->ToBoolean());
    EXPECT_TRUE(Run("record(TEST_SIGNED, TEST_UNSIGNED, Object.keys(global).indexOf('TEST_SIGNED'));"));
    double number = 0;
    EXPECT_TRUE(Recorded()[0]->ToNumber(number) && number == -5);
    EXPECT_TRUE(Recorded()[1]->ToNumber(number) && number == 4294967295.0);
    EXPECT_TRUE(Recorded()[2]->ToNumber(number) && number == -1);
}

TEST_F(EnvironmentTest, NamespacesHideTheirMembersAndKeepFunctions)
{
    EXPECT_TRUE(Run("reflection.clone = 1; toColour = null;"
                    "record(Object.keys(reflection).length, typeof reflection.clone, typeof toColour,"
                    " typeof game === typeof gta);"));
    const CArgumentArray& values = Recorded();
    int32_t count = -1;
    EXPECT_TRUE(values[0]->ToNumber(count) && count == 0);
    EXPECT_STREQ(values[1]->ToString(), "function");
    EXPECT_STREQ(values[2]->ToString(), "function");
    EXPECT_TRUE(values[3]->ToBoolean());
}

TEST_F(EnvironmentTest, FunctionLengthsComeFromTheMasks)
{
    ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
    auto none = [](CNativeState*, int, void*) { return true; };
    global.RegisterFunction("maskTwo", "tii|b", none);
    global.RegisterFunction("maskNone", "", none);
    global.RegisterFunction("maskRest", "z*", none);
    m_pEnvironment->Destroy();
    m_pEnvironment = static_cast<CJSScriptEnvironment*>(m_JS.CreateEnvironment("masks"));
    EXPECT_TRUE(
        Run("record(maskTwo.length, maskNone.length, maskRest.length, toColour.length, maskTwo.name);"));
    std::vector<int32_t> lengths;
    for (size_t index = 0; index < 4; ++index)
    {
        int32_t length = -1;
        Recorded()[index]->ToNumber(length);
        lengths.push_back(length);
    }
    EXPECT_EQ(lengths, (std::vector<int32_t>{2, 0, 1, 3}));
    EXPECT_STREQ(Recorded()[4]->ToString(), "maskTwo");
}
} // namespace
} // namespace Zenthic3D
