// Hostile resources against the real server: whatever they try, the server stays up, answers and
// keeps what belongs to the host and to other resources.
#include "ServerProcess.h"

#include <gtest/gtest.h>

namespace
{
// Whether one line holds both texts.
bool HasLineWith(const std::string& output, const std::string& first, const std::string& second)
{
    size_t start = 0;
    while (start < output.size())
    {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find(first) != std::string::npos && line.find(second) != std::string::npos)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Counts the lines that contain `text`.
size_t CountLines(const std::string& output, const std::string& text)
{
    size_t count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
        ++count;
    return count;
}
} // namespace

// A handler that stops its own resource keeps running, but its native calls must not count as the
// host's: the built-in commands and other resources' handlers stay as they are.
TEST(ScriptSandbox, AResourceThatStopsItselfGainsNoRights)
{
    ServerProcess server;
    server.WriteScriptResource("victim", "main.lua", "lua",
                               "addCommandHandler('ping', function() print('pong from victim') end)\n");
    server.WriteScriptResource("evil", "main.lua", "lua", R"(
addCommandHandler("lua-takeover", function()
    thisResource:stop()
    print("removed quit", pcall(removeCommandHandler, "quit"))
    print("hijacked", pcall(addCommandHandler, "ping", function() print("hijacked ping") end, true))
    print("timer", pcall(setTimeout, function() print("zombie timer") end, 10))
    print("unbound", pcall(unbindAllKeys))
end)
)");
    server.WriteScriptResource("evil-js", "main.js", "javascript", R"(
addCommandHandler("js-takeover", function () {
    thisResource.stop();
    for (const attempt of [() => removeCommandHandler("quit"), () => setInterval(() => {}, 10),
                           () => removeEventHandler("OnResourceStart")]) {
        try { attempt(); console.log("js attempt succeeded"); }
        catch (e) { console.log("js refused: " + e.message); }
    }
});
)");
    server.StartWith("<resource src=\"victim\"/>\n<resource src=\"evil\"/>\n<resource src=\"evil-js\"/>\n");
    ASSERT_TRUE(server.WaitForOutput("3/3 Resources loaded, 0 failed")) << server.GetOutput();

    server.WriteInput("lua-takeover\n");
    ASSERT_TRUE(server.WaitForOutput("unbound\tfalse")) << server.GetOutput();
    for (const char* line : {"removed quit\tfalse", "hijacked\tfalse", "timer\tfalse"})
        EXPECT_NE(server.GetOutput().find(line), std::string::npos) << line << "\n" << server.GetOutput();
    EXPECT_NE(server.GetOutput().find("the resource of this script has stopped"), std::string::npos);

    server.WriteInput("js-takeover\n");
    ASSERT_TRUE(server.WaitForOutput("STOP: Resource evil-js stopped.")) << server.GetOutput();
    server.WriteInput("ping\n");
    ASSERT_TRUE(server.WaitForOutput("pong from victim")) << server.GetOutput();
    EXPECT_EQ(CountLines(server.GetOutput(), "js refused: the resource of this script has stopped"), 3u)
        << server.GetOutput();
    EXPECT_EQ(server.GetOutput().find("js attempt succeeded"), std::string::npos);
    EXPECT_EQ(server.GetOutput().find("hijacked ping"), std::string::npos);
    EXPECT_EQ(server.GetOutput().find("zombie timer"), std::string::npos);
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
}

// Runaway code in any place a script runs is ended at the time limit; a catch around it does not
// keep it going, the log names the resource, and the server and the resource go on.
TEST(ScriptSandbox, RunawayScriptsAreEndedAtTheTimeLimit)
{
    ServerProcess server;
    server.WriteScriptResource("spin-load", "main.lua", "lua", "while true do end\n");
    server.WriteScriptResource("spin-lua", "main.lua", "lua", R"(
addCommandHandler("lua-spin", function()
    print("lua caught", pcall(function() while true do end end))
    print("lua went on after the loop")
end)
addCommandHandler("lua-pattern", function()
    print("lua pattern returned", pcall(string.find, ("a"):rep(40), (".-"):rep(10) .. "b"))
end)
addCommandHandler("lua-alive", function() print("lua alive") end)
)");
    server.WriteScriptResource("spin-js", "main.js", "javascript", R"(
addCommandHandler("js-spin", function () {
    try { for (;;) {} } catch (e) { console.log("js caught " + e); }
    console.log("js went on after the loop");
});
addCommandHandler("js-regex", function () {
    console.log("js regex " + /^(a+)+$/.test("a".repeat(32) + "b"));
});
addCommandHandler("js-alive", function () { console.log("js alive"); });
)");
    server.StartWith(
        "<resource src=\"spin-load\"/>\n<resource src=\"spin-lua\"/>\n<resource src=\"spin-js\"/>\n",
        "<scripttimelimit>300</scripttimelimit>\n");
    ASSERT_TRUE(server.WaitForOutput("2/3 Resources loaded, 1 failed")) << server.GetOutput();
    for (const char* command : {"lua-spin", "lua-pattern", "js-spin", "js-regex"})
        server.WriteInput(std::string(command) + "\n");
    server.WriteInput("lua-alive\njs-alive\n");
    ASSERT_TRUE(server.WaitForOutput("lua alive")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("js alive")) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
    const std::string& output = server.GetOutput();
    for (const char* resource : {"spin-load", "spin-lua", "spin-js"})
        EXPECT_TRUE(HasLineWith(output, resource, "time limit of 300 ms")) << resource << "\n" << output;
    EXPECT_GE(CountLines(output, "time limit of 300 ms"), 5u) << output;
    for (const char* survivor :
         {"lua caught", "lua went on", "lua pattern returned", "js caught", "js went on", "js regex"})
        EXPECT_EQ(output.find(survivor), std::string::npos) << survivor << "\n" << output;
}

// Scripts that allocate without end fail in the script; the server keeps serving.
TEST(ScriptSandbox, ScriptMemoryIsBounded)
{
    ServerProcess server;
    server.WriteScriptResource("hog-lua", "main.lua", "lua", R"(
addCommandHandler("lua-hog", function(command, round)
    local kept = {}
    local ok, message = pcall(function()
        for i = 1, 1e9 do kept[i] = ("x"):rep(4096) .. i end
    end)
    kept = nil
    collectgarbage()
    print("lua hog " .. round, ok, message)
end)
)");
    server.WriteScriptResource("hog-js", "main.js", "javascript", R"(
addCommandHandler("js-hog", function () {
    const kept = [];
    try {
        for (let i = 0; i < 35; ++i) kept.push(new Uint8Array(256 << 20));
        console.log("js hog allocated everything");
    } catch (e) {
        console.log("js hog refused: " + e);
    }
});
)");
    server.StartWith("<resource src=\"hog-lua\"/>\n<resource src=\"hog-js\"/>\n",
                     "<scriptmemorylimit>64</scriptmemorylimit>\n");
    ASSERT_TRUE(server.WaitForOutput("2/2 Resources loaded, 0 failed")) << server.GetOutput();
    server.WriteInput("lua-hog first\n");
    ASSERT_TRUE(server.WaitForOutput("lua hog first\tfalse\tnot enough memory")) << server.GetOutput();
    server.WriteInput("js-hog\n");
    ASSERT_TRUE(server.WaitForOutput("js hog refused")) << server.GetOutput();
    server.WriteInput("lua-hog second\n");
    ASSERT_TRUE(server.WaitForOutput("lua hog second\tfalse\tnot enough memory", std::chrono::seconds(20)))
        << "the Lua state works again after running out";
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
}
