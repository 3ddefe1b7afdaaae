// Hostile resources against the real server: whatever they try, the server stays up, answers and
// keeps what belongs to the host and to other resources.
#include "ServerProcess.h"

#include <gtest/gtest.h>

namespace
{
void StartWith(ServerProcess& server, const std::string& resources, const std::string& settings = "")
{
    server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(FindFreeUdpPort()) + "</port>\n" +
                                       settings + "<resources>\n" + resources + "</resources>\n</server>\n");
    server.Start();
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << server.GetOutput();
}

void WriteResource(ServerProcess& server, const std::string& name, const std::string& file,
                   const std::string& language, const std::string& script)
{
    server.WriteFile("resources/" + name + "/meta.xml", "<meta><script src=\"" + file +
                                                            "\" type=\"server\" language=\"" + language +
                                                            "\"/></meta>");
    server.WriteFile("resources/" + name + "/" + file, script);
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
    WriteResource(server, "victim", "main.lua", "lua",
                  "addCommandHandler('ping', function() print('pong from victim') end)\n");
    WriteResource(server, "evil", "main.lua", "lua", R"(
addCommandHandler("lua-takeover", function()
    thisResource:stop()
    print("removed quit", pcall(removeCommandHandler, "quit"))
    print("hijacked", pcall(addCommandHandler, "ping", function() print("hijacked ping") end, true))
    print("timer", pcall(setTimeout, function() print("zombie timer") end, 10))
    print("unbound", pcall(unbindAllKeys))
end)
)");
    WriteResource(server, "evil-js", "main.js", "javascript", R"(
addCommandHandler("js-takeover", function () {
    thisResource.stop();
    for (const attempt of [() => removeCommandHandler("quit"), () => setInterval(() => {}, 10),
                           () => removeEventHandler("OnResourceStart")]) {
        try { attempt(); console.log("js attempt succeeded"); }
        catch (e) { console.log("js refused: " + e.message); }
    }
});
)");
    StartWith(server, "<resource src=\"victim\"/>\n<resource src=\"evil\"/>\n<resource src=\"evil-js\"/>\n");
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
