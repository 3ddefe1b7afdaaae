#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
std::string Config(unsigned short port, const std::string& resources)
{
    return "<server>\n<port>" + std::to_string(port) + "</port>\n<resources>\n" + resources +
           "</resources>\n</server>\n";
}

void Start(ServerProcess& server, const std::string& resources = "")
{
    server.WriteFile("server.xml", Config(FindFreeUdpPort(), resources));
    server.Start();
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << server.GetOutput();
}

const char* const EMPTY_META = "<meta/>\n";
} // namespace

TEST(Resources, ScanFindsFoldersGroupsAndArchivesAndDropsBrokenOnes)
{
    ServerProcess server;
    server.WriteFile("resources/plain/meta.xml", EMPTY_META);
    server.WriteFile("resources/[maps]/race/meta.xml", EMPTY_META);
    server.WriteFile("resources/[maps]/[deeper]/drift/meta.xml", EMPTY_META);
    server.WriteFile("resources/[broken/meta.xml", EMPTY_META);
    server.WriteFile("resources/.hidden/meta.xml", EMPTY_META);
    server.WriteFile("resources/nometa/readme.txt", "no meta here");
    server.WriteFile("resources/lonely/meta.xml", "<meta><dependency src=\"ghost\"/></meta>");
    server.WriteFile("resources/badfile/meta.xml", "<meta><file src=\"meta.xml\" type=\"server\"/></meta>");
    server.WriteFile("resources/nosrc/meta.xml", "<meta><script type=\"server\" language=\"lua\"/></meta>");
    Start(server);
    const std::string& output = server.GetOutput();
    for (const char* name : {"plain", "race", "drift", "[broken", "nometa", "lonely", "badfile", "nosrc"})
        EXPECT_NE(output.find(std::string("Found new resource ") + name + "\n"), std::string::npos) << name;
    EXPECT_EQ(output.find("Found new resource .hidden"), std::string::npos);
    EXPECT_EQ(output.find("Found new resource [maps]"), std::string::npos);
    const char* const expected[] = {
        "Scanning resources...",
        "Loading resources...",
        "unable to load meta.xml in resource nometa!",
        "Unable to find dependency ghost for resource lonely!",
        "Failed to load resource lonely!",
        "invalid type in resource badfile!",
        "src attribute missing on script element in resource nosrc!",
        "4 resources in the resource cache",
    };
    for (const char* line : expected)
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(Resources, ConsoleCommandsReplyForUnknownAndMissingNames)
{
    ServerProcess server;
    server.WriteFile("resources/plain/meta.xml", EMPTY_META);
    Start(server, "<resource src=\"missing\"/>\n");
    ASSERT_TRUE(server.WaitForOutput("Error loading resource missing: resource not found!"))
        << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("0/1 Resources loaded, 1 failed")) << server.GetOutput();
    server.WriteInput("start\n");
    ASSERT_TRUE(server.WaitForOutput("No resource specified!")) << server.GetOutput();
    server.WriteInput("stop nothing\n");
    ASSERT_TRUE(server.WaitForOutput("Unable to find the resource nothing!")) << server.GetOutput();
    server.WriteInput("STOP PLAIN\n");
    ASSERT_TRUE(server.WaitForOutput("Failed to stop resource PLAIN")) << server.GetOutput();
    server.WriteInput("stopall\n");
    ASSERT_TRUE(server.WaitForOutput("Stopped 0 resources")) << server.GetOutput();
    server.WriteFile("resources/late/meta.xml", EMPTY_META);
    server.WriteInput("refresh\n");
    ASSERT_TRUE(server.WaitForOutput("Found new resource late")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("2 resources in the resource cache")) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}
