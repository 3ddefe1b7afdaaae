#include "ServerProcess.h"

#include <gtest/gtest.h>

namespace
{
const char* const NOT_RECOGNIZED =
    "is not recognized as an internal or external command, operable program or batch file.";

// A server listening on a free port, started with `arguments`.
void StartListening(ServerProcess& server, const std::vector<std::string>& arguments = {})
{
    unsigned short port = FindFreeUdpPort();
    server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(port) + "</port>\n</server>\n");
    server.Start(arguments);
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << server.GetOutput();
}
} // namespace

TEST(Console, UnknownCommandsAreAnsweredAndQuitEndsTheServer)
{
    ServerProcess server;
    StartListening(server);
    server.WriteInput("hello\n");
    ASSERT_TRUE(server.WaitForOutput(std::string("'hello' ") + NOT_RECOGNIZED)) << server.GetOutput();
    // Over-long lines are dropped without a reply; "say" without a client says nothing.
    server.WriteInput(std::string(300, 'x') + "\n");
    server.WriteInput("say hello\n");
    server.WriteInput("QUIT\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
    const std::string& output = server.GetOutput();
    EXPECT_NE(output.find("Server shutting down..."), std::string::npos);
    EXPECT_EQ(output.find("'xxx"), std::string::npos);
    EXPECT_EQ(output.find("'say'"), std::string::npos);
}

// A line longer than the reader's buffer is dropped whole: its tail never runs as a command.
TEST(Console, OverLongAndEmptyLinesRunNothing)
{
    ServerProcess server;
    StartListening(server);
    server.WriteInput(std::string(4095, 'x') + "echo SMUGGLED\n");
    server.WriteInput(std::string(10000, 'y') + "\n\n\r\n");
    server.WriteInput("hello\n");
    ASSERT_TRUE(server.WaitForOutput(std::string("'hello' ") + NOT_RECOGNIZED)) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
    EXPECT_EQ(server.GetOutput().find("'echo'"), std::string::npos) << server.GetOutput();
    EXPECT_EQ(server.GetOutput().find("''"), std::string::npos) << "an empty line ran as a command";
    EXPECT_EQ(server.GetOutput().find("'yyy"), std::string::npos);
}

TEST(Console, ExitEndsTheServer)
{
    ServerProcess server;
    StartListening(server);
    server.WriteInput("exit now\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
}

TEST(Console, StartupCommandFileRunsCompleteLinesOnly)
{
    ServerProcess server;
    // The unknown command proves the file ran; the last line has no line feed and must not run.
    server.WriteFile("commandline.txt", "/first\r\nchat is no command\n/quit");
    StartListening(server, {"-noinput"});
    ASSERT_TRUE(server.WaitForOutput(std::string("'first' ") + NOT_RECOGNIZED)) << server.GetOutput();
    EXPECT_EQ(server.WaitForExit(std::chrono::milliseconds(1500)), -1) << "the unterminated /quit line ran";
}

TEST(Console, DumpDocWritesTheFourDocuments)
{
    ServerProcess server;
    StartListening(server, {"-dumpdoc"});
    ASSERT_TRUE(server.WaitForOutput("Documentation dumped")) << server.GetOutput();
    std::string documentation = server.ReadFile("Documentation/Documentation.xml");
    EXPECT_NE(documentation.find("<Function Name=\"toColour\" Mask=\"iii|i\" RequiredArguments=\"3\""),
              std::string::npos)
        << documentation.substr(0, 2000);
    EXPECT_NE(documentation.find("<Class Name=\"Event\">\n            <Class Name=\"CancellableEvent\">"),
              std::string::npos)
        << "a derived class is nested in its parent";
    EXPECT_NE(documentation.find("<Function Name=\"setTimeout\" Mask=\"ci*\" RequiredArguments=\"2\""),
              std::string::npos);
    EXPECT_NE(documentation.find(
                  "<Property Name=\"length\" ReadOnly=\"true\" Obsolete=\"false\" Type=\"number\" />"),
              std::string::npos);
    EXPECT_NE(documentation.find(
                  "<Function Name=\"readLine\" Mask=\"t\" RequiredArguments=\"0\" Obsolete=\"true\" />"),
              std::string::npos);
    for (const char* name : {"reflection", "module", "sdl", "platform"})
        EXPECT_NE(documentation.find(std::string("<Namespace Name=\"") + name + "\""), std::string::npos)
            << name;
    for (const char* name : {"Stream", "TextReader", "Matrix4x4", "Vec2", "Vec3", "Timer", "KeyEvent",
                             "XmlElement", "XmlDocument", "Function"})
        EXPECT_NE(documentation.find(std::string("<Class Name=\"") + name + "\""), std::string::npos) << name;
    std::string events = server.ReadFile("Documentation/EventTypes.xml");
    EXPECT_NE(events.find("<!--Called every process-->"), std::string::npos);
    EXPECT_NE(events.find("<EventType Name=\"OnProcess\" Hash=\"3150131130\" Arguments=\"1\" "
                          "CanPreventDefault=\"false\" />"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("Name=\"OnPlayerJoin\""), std::string::npos);
    std::string commands = server.ReadFile("Documentation/Commands.xml");
    EXPECT_NE(commands.find("<Command Name=\"quit\""), std::string::npos);
    EXPECT_NE(commands.find("<Command Name=\"dumpdoc\""), std::string::npos);
    std::string defines = server.ReadFile("Documentation/Defines.xml");
    EXPECT_NE(defines.find("<Define Name=\"COLOUR_WHITE\" Value=\"4294967295\" />"), std::string::npos);
    EXPECT_NE(defines.find("<Define Name=\"SDL_SCANCODE_A\" Value=\"4\" />"), std::string::npos);
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}
