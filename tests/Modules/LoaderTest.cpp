// Shared-object modules loaded as the server loads them: the example module serving Lua scripts, the
// order of registration and unregistration, and modules that fail or misuse the interface.
#include "../Scripting/NativeCallHarness.h"

#include <LuaScripting/CLuaScriptEnvironment.h>
#include <LuaScripting/CLuaScripting.h>
#include <Scripting/CResourceMgr.h>

#include <Engine/CArgumentMap.h>
#include <Engine/CMemoryStream.h>
#include <Engine/LastError.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
const std::string MODULES = VORN_TEST_MODULES;

std::string Logged(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// The texts appear in the output in this order.
::testing::AssertionResult InOrder(const std::string& output, const std::vector<std::string>& texts)
{
    size_t position = 0;
    for (const std::string& text : texts)
    {
        size_t found = output.find(text, position);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing (in order) \"" << text << "\" in:\n" << output;
        position = found + text.size();
    }
    return ::testing::AssertionSuccess();
}

std::map<std::string, std::string> Entries(const CallOutcome& outcome)
{
    std::map<std::string, std::string> entries;
    if (!outcome.m_pResult || !outcome.m_pResult->IsDictionary())
        return entries;
    for (const auto& entry : *static_cast<const CArgumentMap*>(outcome.m_pResult.Get()))
        entries[entry.first] = Describe(entry.second);
    return entries;
}

class ModuleLoading : public ::testing::Test
{
protected:
    ~ModuleLoading() override
    {
        for (CScriptEnvironment* environment : m_Environments)
            environment->Destroy();
    }

    CNativeModules& Modules() { return m_ResourceMgr.GetNativeModules(); }
    CScripting& Scripting() { return m_ResourceMgr.GetScripting(); }

    // Starts the Lua machine over what the modules registered, as the server does after loading them.
    CLuaScriptEnvironment* StartLua()
    {
        m_pLua = std::make_unique<CLuaScripting>(&Scripting());
        EXPECT_TRUE(Scripting().DefineClasses());
        m_Environments.push_back(static_cast<CLuaScriptEnvironment*>(m_pLua->CreateEnvironment("test")));
        return static_cast<CLuaScriptEnvironment*>(m_Environments.back());
    }
    void StopLua()
    {
        for (CScriptEnvironment* environment : m_Environments)
            environment->Destroy();
        m_Environments.clear();
        m_pLua.reset();
    }
    std::string RunLua(CLuaScriptEnvironment* environment, const std::string& code)
    {
        Strong<CMemoryStream> stream(new CMemoryStream(code.data(), code.size()));
        return Logged([&] { EXPECT_TRUE(environment->DoFile(stream.Get(), "test.lua")); });
    }

    CResourceMgr m_ResourceMgr;
    std::unique_ptr<CLuaScripting> m_pLua;
    std::vector<CScriptEnvironment*> m_Environments;
};
} // namespace

TEST_F(ModuleLoading, TheExampleModuleServesLuaScripts)
{
    std::string output = Logged([&] { EXPECT_TRUE(Modules().Load(VORN_HELLO_MODULE)); });
    EXPECT_TRUE(InOrder(output, {"hello: registered", "Loaded module hello"}));

    CLuaScriptEnvironment* environment = StartLua();
    output = RunLua(environment, R"(
print("greet", hello.greet("Vorn"))
hello.punctuation = "?"
print("again", hello.greet("again"), hello.greetings, hello.punctuation)
print("answer", HELLO_ANSWER)
local counter = hello.Counter(5)
print("increment", counter:increment(), counter:increment(3))
counter.value = 1
print("counter", counter.value, tostring(counter))
local copy = reflection.clone(counter)
copy:increment()
print("clone", tostring(copy), tostring(counter), copy:is_a(hello.Counter))
print("apply", hello.apply(function(a, b) return a * b end, 6, 7))
print("bad argument", pcall(hello.greet, 5))
print("bad receiver", pcall(counter.increment, Vec3(1, 2, 3)))
print("read-only", pcall(function() hello.greetings = 3 end))
)");
    EXPECT_TRUE(
        InOrder(output, {"greet\tHello, Vorn!", "again\tHello, again?\t2\t?", "answer\t42", "increment\t6\t9",
                         "counter\t1\tCounter(1)", "clone\tCounter(2)\tCounter(1)\ttrue", "apply\t42",
                         "bad argument\tfalse\tExpected string for argument 1",
                         "bad receiver\tfalse\tCounter expected for 'this'", "read-only\tfalse"}));

    StopLua();
    output = Logged([&] { Modules().UnloadAll(); });
    EXPECT_TRUE(InOrder(output, {"hello: unregistered after 2 greetings"}));
}

TEST_F(ModuleLoading, ModulesRegisterAndUnregisterInLoadOrder)
{
    std::string output = Logged(
        [&]
        {
            EXPECT_TRUE(Modules().Load((MODULES + "/lifecycle_a").c_str()));
            EXPECT_TRUE(Modules().Load((MODULES + "/lifecycle_b").c_str()));
        });
    EXPECT_TRUE(InOrder(output, {"lifecycle_a: registered with its namespace", "Loaded module lifecycle_a",
                                 "lifecycle_b: registered with its namespace", "Loaded module lifecycle_b"}));
    EXPECT_EQ(Modules().GetCount(), 2u);

    output = Logged([&] { Modules().UnloadAll(); });
    // Each gets back the value its registration returned.
    EXPECT_TRUE(InOrder(output, {"lifecycle_a: unregistered\n", "lifecycle_b: unregistered\n"}));
    EXPECT_EQ(output.find("stranger"), std::string::npos);
    EXPECT_EQ(Modules().GetCount(), 0u);
}

TEST_F(ModuleLoading, FailuresAreLoggedAndLeaveNothingLoaded)
{
    struct Case
    {
        std::string m_Src;
        std::vector<std::string> m_Lines;
    } cases[] = {
        {MODULES + "/missing",
         {"Module missing failed to load!", "Error loading module " + MODULES + "/missing!"}},
        {MODULES + "/noregister",
         {"'RegisterModule' undefined in module noregister!",
          "Error loading module " + MODULES + "/noregister!"}},
        {MODULES + "/failing",
         {"Module failing failed to register: failing: no licence for this server",
          "Error loading module " + MODULES + "/failing!"}},
        {MODULES + "/throwing",
         {"Module throwing failed to register: RegisterModule raised an exception",
          "Error loading module " + MODULES + "/throwing!"}},
        // Opened with immediate binding: a missing function fails the load, not a later call.
        {MODULES + "/unresolved",
         {"Module unresolved failed to load!", "Error loading module " + MODULES + "/unresolved!",
          "FunctionNobodyDefines"}},
        // The path names the file without its ".so".
        {MODULES + "/abuse.so", {"Module abuse.so failed to load!"}},
    };
    for (const Case& test : cases)
    {
        std::string output = Logged([&] { EXPECT_FALSE(Modules().Load(test.m_Src.c_str())) << test.m_Src; });
        EXPECT_TRUE(InOrder(output, test.m_Lines));
        EXPECT_EQ(output.find("Loaded module"), std::string::npos) << output;
    }
    EXPECT_EQ(Modules().GetCount(), 0u);
}

// The library of a module that failed is closed: what it registered stays in the registry, but none
// of it reaches the unmapped code.
TEST_F(ModuleLoading, WhatAFailedModuleRegisteredNoLongerRunsItsCode)
{
    Logged([&] { EXPECT_FALSE(Modules().Load((MODULES + "/failing").c_str())); });
    for (const char* path : {"failing.leftovers", "Leftover:method"})
    {
        CallOutcome outcome = CallNative(Scripting(), path, CArgumentArray());
        EXPECT_FALSE(outcome.m_bSuccess) << path;
        EXPECT_EQ(outcome.m_Error.rfind("Cannot call ", 0), 0u) << outcome.m_Error;
    }
    CallOutcome property = GetProperty(Scripting(), "failing.leftover");
    EXPECT_EQ(property.m_Error, "Cannot call leftover");
    CallOutcome construction = Construct(Scripting(), "Leftover", CArgumentArray());
    EXPECT_FALSE(construction.m_bSuccess);
}

TEST_F(ModuleLoading, ObjectsAndFunctionsOutliveTheirModuleHarmlessly)
{
    Logged([&] { EXPECT_TRUE(Modules().Load((MODULES + "/lifecycle_a").c_str())); });
    CallOutcome early = CallNative(Scripting(), "lifecycle_a.keep", CArgumentArray());
    ASSERT_EQ(early.m_Result, "a[o:Kept,fn]");
    // While the module is loaded, its destructor runs and its function answers.
    CFunction* function = static_cast<CArgumentArray*>(early.m_pResult.Get())->GetAt(1)->ToFunction();
    CReturnValue result;
    ASSERT_TRUE(function->Call(CArgumentArray(), &result));
    EXPECT_EQ(Describe(result), std::vector<std::string>{"s:inline ran"});
    EXPECT_TRUE(InOrder(Logged([&] { early = CallOutcome(); }), {"lifecycle_a: object destroyed"}));

    CallOutcome late = CallNative(Scripting(), "lifecycle_a.keep", CArgumentArray());
    ASSERT_EQ(late.m_Result, "a[o:Kept,fn]");
    Logged([&] { Modules().UnloadAll(); });
    function = static_cast<CArgumentArray*>(late.m_pResult.Get())->GetAt(1)->ToFunction();
    EXPECT_FALSE(function->Call(CArgumentArray(), &result));
    EXPECT_STREQ(GetLastError(), "Cannot call function");
    // The object goes without calling into the closed library.
    EXPECT_EQ(Logged([&] { late = CallOutcome(); }), "");
}

TEST_F(ModuleLoading, InterfaceMisuseIsAnsweredWithResultCodes)
{
    std::string output = Logged([&] { EXPECT_TRUE(Modules().Load((MODULES + "/abuse").c_str())); });
    EXPECT_TRUE(InOrder(output, {"abuse: critical line", "Loaded module abuse"}));
    EXPECT_EQ(output.find("must not be logged"), std::string::npos);

    const std::map<std::string, std::string> registration = {
        {"GetNamespace.beforeName", "i:-1"},
        {"GetNamespace.beforeName.error", "s:Module not registered"},
        {"GetNamespace.nullOut", "i:-6"},
        {"SetInternalName.null", "i:-6"},
        {"SetInternalName.first", "i:0"},
        {"SetInternalName.second", "i:-1"},
        {"SetInternalName.second.error", "s:Module already registered"},
        {"Log.level7", "i:-4"},
        {"Log.negative", "i:-4"},
        {"Log.nullText", "i:-6"},
        {"Log.level6", "i:0"},
        {"GetAPIVersion.null", "i:-6"},
        {"GetInterface.unknown", "i:-5"},
        {"GetInterface.unknownClearsOut", "i:1"},
        {"GetInterface.nullOut", "i:-6"},
        {"CreateInstance.otherId", "i:-5"},
        {"CreateInstance.nullOut", "i:-6"},
        {"SetError.null", "i:-6"},
        {"RegisterFunction.nullName", "i:-6"},
        {"RegisterFunction.nullCallback", "i:-6"},
        {"RegisterFunction.emptyName", "i:-3"},
        {"AddProperty.type22", "i:-4"},
        {"AddProperty.nullGetter", "i:-6"},
        {"NewClass.takesOverStream", "i:-3"},
        {"GetNamespace.missing", "i:-5"},
        {"GetNamespace.missing.error", "s:Namespace missing not found."},
        {"Clear.global", "i:-2"},
        {"GetDefineHandlers.nullOut", "i:-6"},
        {"CreateString.nullText", "i:-6"},
        {"CreateVector4D", "i:-7"},
        {"CreateFunction.nullScripting", "i:-6"},
        {"CreateInt32.nullOut", "i:-6"},
        {"ToVector4D", "i:-2"},
        {"ToString.integer", "i:-7"},
        {"ToBoolean.nullOut", "i:-6"},
        {"ToBoolean.integer", "i:-7"},
        {"Array.asDictionary", "i:-5"},
        {"Dictionary.asArray", "i:-5"},
        {"GetAt.empty", "i:-4"},
        {"GetAt.negative", "i:-4"},
        {"Resize.negative", "i:-4"},
        {"Resize.huge", "i:-4"},
        {"Insert.null", "i:-6"},
        {"Move.foreign", "i:-7"},
        {"Remove.missing", "i:-5"},
        {"Get.missing", "i:-5"},
        {"Set.nullValue", "i:-6"},
        {"AddDestructor.first", "i:0"},
        {"AddDestructor.second", "i:-2"},
        {"AssignClass.null", "i:-6"},
    };
    EXPECT_EQ(Entries(CallNative(Scripting(), "abuse.results", CArgumentArray())), registration);

    // Inside a call: bad frame operations, two returns; its own failed checks do not fail it.
    CallOutcome call = CallNative(Scripting(), "abuse.inCall", Args("text"));
    EXPECT_TRUE(call.m_bSuccess) << call.m_Error;
    EXPECT_EQ(call.m_Result, "i:1");
    EXPECT_TRUE(CallNative(Scripting(), "abuse.useKeptState", CArgumentArray()).m_bSuccess);
    Scripting().DefineClasses();
    EXPECT_TRUE(CallNative(Scripting(), "abuse.afterStart", CArgumentArray()).m_bSuccess);
    const std::map<std::string, std::string> calls = {
        {"GetArgument.negative", "i:-4"}, {"GetArgument.count", "i:-4"},
        {"GetArgument.nullOut", "i:-6"},  {"CheckInt32.nullOut", "i:-6"},
        {"CheckInt32.string", "i:-7"},    {"CheckString.missing", "i:1"},
        {"CheckClass.nullClass", "i:-6"}, {"GetThis.nullOut", "i:-6"},
        {"SetError.null", "i:-6"},        {"GetInterface.unknown", "i:-5"},
        {"ReturnString.null", "i:-6"},    {"ReturnObject.null", "i:-6"},
        {"ReturnVector4D", "i:-2"},       {"ReturnInt32.first", "i:0"},
        {"ReturnInt32.second", "i:-7"},   {"ReturnVector4D.afterValue", "i:-7"},
        {"kept.GetArgument", "i:-2"},     {"kept.ReturnInt32", "i:-2"},
        {"kept.SetError", "i:-2"},        {"late.RegisterFunction", "i:-2"},
        {"late.NewClass", "i:-2"},        {"late.AddNamespace", "i:-2"},
        {"late.Clear", "i:-2"},
    };
    EXPECT_EQ(Entries(CallNative(Scripting(), "abuse.callResults", CArgumentArray())), calls);
}
