#include "ServerProcess.h"

#include <gtest/gtest.h>

namespace
{
void Start(ServerProcess& server, const std::string& resources, const std::string& settings = "")
{
    server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(FindFreeUdpPort()) + "</port>\n" +
                                       settings + "<resources>\n" + resources + "</resources>\n</server>\n");
    server.Start();
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << server.GetOutput();
}

void WriteLuaResource(ServerProcess& server, const std::string& name, const std::string& script)
{
    server.WriteFile("resources/" + name + "/meta.xml",
                     "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
    server.WriteFile("resources/" + name + "/main.lua", script);
}
} // namespace

TEST(LuaResources, ScriptsUseEventsCommandsTimersAndTheSandbox)
{
    ServerProcess server;
    WriteLuaResource(server, "mode", R"(
print("resource", thisResource.name, type(os.execute), type(io.open), type(dofile), type(loadfile))
addEvent("OnGreeting", 1)
addEventHandler("ongreeting", function(event, name)
    print("greeting " .. name)
    if name == "nobody" then event:preventDefault() end
end)
addEventHandler("OnServerStart", function(event) print("server started") end)
addCommandHandler("greet", function(command, parameters, client)
    print("command " .. command .. " [" .. parameters .. "] prevented " ..
          tostring(triggerEvent("OnGreeting", nil, parameters)))
end)
setTimeout(function(a, b) print("timer " .. a .. " " .. b) end, 50, "x", 2)
print("refused", openFile("../mode/main.lua"), createFile("/abs.txt"))
print("colour", toColour(255, 0, 0), COLOUR_WHITE)
local ok, message = pcall(toColour, "red")
print("caught", ok, message)
)");
    Start(server, "<resource src=\"mode\"/>\n");
    const char* const expected[] = {
        "resource\tmode\tnil\tnil\tnil\tnil",
        "refused\tnil\tnil",
        "colour\t-65536\t4294967295",
        "Expected integer for argument 1",
        "START: Resource mode started.",
        "1/1 Resources loaded, 0 failed",
        "server started",
    };
    for (const char* line : expected)
        ASSERT_TRUE(server.WaitForOutput(line)) << line << "\n" << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("timer x 2")) << server.GetOutput();
    server.WriteInput("GREET friend\n");
    ASSERT_TRUE(server.WaitForOutput("greeting friend")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("command GREET [friend] prevented false")) << server.GetOutput();
    server.WriteInput("greet nobody\n");
    ASSERT_TRUE(server.WaitForOutput("command greet [nobody] prevented true")) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(LuaResources, ErrorsAreReportedAndTheServerKeepsRunning)
{
    ServerProcess server;
    WriteLuaResource(server, "syntax", "print('unfinished'");
    WriteLuaResource(server, "runtime",
                     "addCommandHandler('boom', function() error('kaboom') end)\n"
                     "setTimeout(function() local x = nil; x.y = 1 end, 10)\n");
    Start(server, "<resource src=\"syntax\"/>\n<resource src=\"runtime\"/>\n");
    ASSERT_TRUE(server.WaitForOutput("SCRIPT ERROR: ")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("START: Resource syntax failed to load!")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("Error loading resource syntax!")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("1/2 Resources loaded, 1 failed")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("attempt to index a nil value")) << server.GetOutput();
    server.WriteInput("boom\n");
    ASSERT_TRUE(server.WaitForOutput("kaboom")) << server.GetOutput();
    EXPECT_EQ(server.GetOutput().find("unfinished\x1b"), std::string::npos)
        << "a file that does not compile never runs";
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(LuaResources, ConsoleCommandsStartStopAndRestartResources)
{
    ServerProcess server;
    WriteLuaResource(server, "a", R"(
addEventHandler("OnResourceStop", function(event, resource, restarting)
    print("stopping " .. resource.name .. " restarting " .. tostring(restarting))
end)
print("a is running")
)");
    Start(server, "");
    server.WriteInput("start A\n");
    ASSERT_TRUE(server.WaitForOutput("Started resource A")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("a is running")) << server.GetOutput();
    server.WriteInput("start a\n");
    ASSERT_TRUE(server.WaitForOutput("Failed to start resource a")) << server.GetOutput();
    server.WriteInput("restart a\n");
    ASSERT_TRUE(server.WaitForOutput("stopping a restarting true")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("Restarted resource a")) << server.GetOutput();
    server.WriteInput("stop a\n");
    ASSERT_TRUE(server.WaitForOutput("stopping a restarting false")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("Stopped resource a")) << server.GetOutput();
    server.WriteInput("start a\nstopall\n");
    ASSERT_TRUE(server.WaitForOutput("Stopped 1 resources")) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(LuaResources, ResourcesReachEachOthersExports)
{
    ServerProcess server;
    WriteLuaResource(server, "a", "exportFunction('add', function(x, y) return x + y end)\n");
    WriteLuaResource(server, "b", R"(
local a = findResourceByName("A")
print("exports", a.exports.add(2, 3), a:getExport("add")(4, 5), a:getExport("none"), a:is_a(Resource))
for i, r in ipairs(getResources()) do print("listed", r.name, r.isStarted, r.isStarting) end
)");
    Start(server, "<resource src=\"a\"/>\n<resource src=\"b\"/>\n");
    ASSERT_TRUE(server.WaitForOutput("exports\t5\t9\tnil\ttrue")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("listed\ta\ttrue\tfalse")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("listed\tb\ttrue\ttrue")) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}

// The limits of server.xml reach Lua: a command handler that never returns and one that hoards memory
// fail as script errors naming the resource, and the server answers the next command.
TEST(LuaResources, RunawayAndHoardingScriptsEndAtTheLimitsOfServerXml)
{
    ServerProcess server;
    WriteLuaResource(server, "greedy", R"(
addCommandHandler("spin", function() while true do pcall(function() while true do end end) end end)
addCommandHandler("hoard", function() local t = {} while true do t[#t + 1] = {} end end)
addCommandHandler("hello", function() print("still serving") end)
)");
    Start(server, "<resource src=\"greedy\"/>\n",
          "<scripttimelimit>200</scripttimelimit>\n<scriptmemorylimit>16</scriptmemorylimit>\n");
    ASSERT_TRUE(server.WaitForOutput("START: Resource greedy started.")) << server.GetOutput();
    server.WriteInput("spin\n");
    ASSERT_TRUE(server.WaitForOutput("resource 'greedy' ran past its time limit of 200 ms"))
        << server.GetOutput();
    server.WriteInput("hoard\n");
    ASSERT_TRUE(server.WaitForOutput(
        "SCRIPT ERROR: not enough memory in resource 'greedy' (the Lua memory limit is " +
        std::to_string(16 << 20) + " bytes)"))
        << server.GetOutput();
    server.WriteInput("hello\n");
    ASSERT_TRUE(server.WaitForOutput("still serving")) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}
