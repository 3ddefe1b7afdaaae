// Native modules in the real server: the example module listed in server.xml and used from Lua and
// JavaScript, and a list of broken modules that the server reports and survives.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::string MODULES = VORN_TEST_MODULES;

void WriteResource(ServerProcess& server, const std::string& name, const std::string& language,
                   const std::string& file, const std::string& script)
{
    server.WriteFile("resources/" + name + "/meta.xml", "<meta><script src=\"" + file +
                                                            "\" type=\"server\" language=\"" + language +
                                                            "\"/></meta>");
    server.WriteFile("resources/" + name + "/" + file, script);
}

void Start(ServerProcess& server, const std::string& modules, const std::string& resources)
{
    server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(FindFreeUdpPort()) +
                                       "</port>\n<logpath>logs</logpath>\n<modules>\n" + modules +
                                       "</modules>\n<resources>\n" + resources + "</resources>\n</server>\n");
    server.Start();
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << server.GetOutput();
}

// The texts appear in this order.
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
} // namespace

TEST(Modules, TheExampleModuleServesLuaAndJavaScript)
{
    ServerProcess server;
    WriteResource(server, "lua-mode", "lua", "main.lua", R"(
print("lua greet", hello.greet("Lua"))
local counter = hello.Counter(40)
counter:increment(2)
print("lua counter", counter.value, tostring(counter), HELLO_ANSWER)
print("lua apply", hello.apply(function(text) return text .. "!" end, "called back"))
print("lua error", pcall(hello.Counter, "forty"))
)");
    WriteResource(server, "js-mode", "javascript", "main.js", R"(
console.log("js greet " + hello.greet("JS"));
const counter = new hello.Counter(1);
counter.increment(4);
counter.value = counter.value * 2;
console.log("js counter " + counter.value + " " + reflection.tostring(counter) + " " + HELLO_ANSWER);
console.log("js apply " + hello.apply((a, b) => a + b, 20, 22));
)");
    Start(server, "<module src=\"" + std::string(VORN_HELLO_MODULE) + "\"/>\n",
          "<resource src=\"lua-mode\"/>\n<resource src=\"js-mode\"/>\n");
    const char* const expected[] = {
        "lua greet\tHello, Lua!",
        "lua counter\t42\tCounter(42)\t42",
        "lua apply\tcalled back!",
        "lua error\tfalse\tExpected integer for argument 1",
        "js greet Hello, JS!",
        "js counter 10 Counter(10) 42",
        "js apply 42",
    };
    for (const char* line : expected)
        ASSERT_TRUE(server.WaitForOutput(line)) << line << "\n" << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
    // Loaded before the classes are defined and the resources start; unregistered after they stop.
    EXPECT_TRUE(InOrder(server.GetOutput(),
                        {"Loading modules...", "hello: registered", "Loaded module hello",
                         "1/1 Modules loaded, 0 failed", "Starting resources...", "Server shutting down...",
                         "STOP: Resource lua-mode stopped.", "STOP: Resource js-mode stopped.",
                         "hello: unregistered after 2 greetings"}));
    EXPECT_TRUE(InOrder(server.ReadFile("logs/ServerLog.log"),
                        {"[INFO]    Loaded module hello", "[INFO]    1/1 Modules loaded, 0 failed"}));
}

TEST(Modules, BrokenModulesAreReportedAndTheServerRunsOn)
{
    ServerProcess server;
    WriteResource(server, "prober", "lua", "main.lua", R"(
print("leftovers", pcall(failing.leftovers))
print("in call", abuse.inCall("x"), abuse.useKeptState(), abuse.afterStart())
local results = abuse.callResults()
print("late", results["late.RegisterFunction"], results["kept.ReturnInt32"], results["ReturnInt32.second"])
kept = lifecycle_a.keep()
print("kept", #kept)
)");
    Start(server,
          "<module/>\n"
          "<module src=\"" +
              MODULES + "/missing\"/>\n<module src=\"" + MODULES +
              "/noregister\"/>\n<note src=\"ignored\"/>\n" + "<module src=\"" + MODULES +
              "/failing\"/>\n<module src=\"" + MODULES + "/throwing\"/>\n" + "<module src=\"" + MODULES +
              "/abuse\"/>\n<module src=\"" + MODULES + "/lifecycle_a\"/>\n",
          "<resource src=\"prober\"/>\n");
    const char* const expected[] = {
        "leftovers\tfalse\tCannot call leftovers",
        "in call\t1\ttrue\ttrue",
        "late\t-2\t-2\t-7",
        "kept\t2",
    };
    for (const char* line : expected)
        ASSERT_TRUE(server.WaitForOutput(line)) << line << "\n" << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
    EXPECT_TRUE(
        InOrder(server.ReadFile("logs/ServerLog.log"),
                {
                    "[INFO]    Loading modules...",
                    "[ERROR]   Error loading module: attribute src not defined!",
                    "[WARN]    Module missing failed to load!",
                    "[ERROR]   Error loading module " + MODULES + "/missing!",
                    "[WARN]    'RegisterModule' undefined in module noregister!",
                    "[ERROR]   Error loading module " + MODULES + "/noregister!",
                    "[WARN]    Module failing failed to register: failing: no licence for this server",
                    "[ERROR]   Error loading module " + MODULES + "/failing!",
                    "[WARN]    Module throwing failed to register: RegisterModule raised an exception",
                    "[ERROR]   Error loading module " + MODULES + "/throwing!",
                    "[CRITICAL]abuse: critical line",
                    "[INFO]    Loaded module abuse",
                    "lifecycle_a: registered",
                    "[INFO]    Loaded module lifecycle_a",
                    "[WARN]    2/7 Modules loaded, 5 failed",
                    "Server shutting down...",
                    "STOP: Resource prober stopped.",
                    // The resource's values went with it, while the module was still loaded.
                    "lifecycle_a: object destroyed",
                    "lifecycle_a: unregistered",
                }));
    EXPECT_EQ(server.GetOutput().find("must not be logged"), std::string::npos);
}
