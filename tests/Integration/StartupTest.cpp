#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::string Config(const std::string& body)
{
    return "<server>\n" + body + "\n</server>\n";
}

std::string PortConfig(unsigned short port, const std::string& extra = "")
{
    return Config("<port>" + std::to_string(port) + "</port>\n" + extra);
}

// A log folder whose path with "/ServerLog.log" passes 64 bytes.
const std::string LONG_LOG_FOLDER = "logs/" + std::string(50, 'l');
} // namespace

TEST(Startup, MissingConfigurationFailsWithoutWaitingForAKey)
{
    for (bool closedInput : {true, false})
    {
        ServerProcess server;
        server.Start({}, closedInput);
        EXPECT_EQ(server.WaitForExit(), 1);
        EXPECT_NE(server.GetOutput().find("I can't start because server.xml doesn't exist..."),
                  std::string::npos);
        EXPECT_NE(server.GetOutput().find("Press any key to continue ..."), std::string::npos);
    }
}

TEST(Startup, ConfigOptionNamingAMissingFileStillNamesServerXml)
{
    ServerProcess server;
    server.Start({"-CONFIG", "other.xml"});
    EXPECT_EQ(server.WaitForExit(), 1);
    EXPECT_NE(server.GetOutput().find("I can't start because server.xml doesn't exist..."),
              std::string::npos);
}

TEST(Startup, RefusedConfigurations)
{
    struct Case
    {
        std::string document;
        const char* message;
    } cases[] = {
        {"this is not xml", "I can't start because server.xml failed to parse..."},
        {Config("<maxplayers>128</maxplayers>"),
         "The max players should not be set to anything more than 127!"},
        {Config("<maxplayers>-3</maxplayers>"),
         "The max players should not be set to anything more than 127!"},
        {Config("<maxplayers>lots</maxplayers>"), "The max players should at least be 1!"},
        {Config("<rcon>true</rcon><rconport>22000</rconport>"), "The rconport and httpport cannot match!"},
        {Config("<streaminterval>499</streaminterval>"),
         "The streaminterval must be greater than or equal to 500 and less than or equal to 5000!"},
        {Config("<maxconnectionsperip>0</maxconnectionsperip>"),
         "The maxconnectionsperip must be greater than or equal to 1 and less than or equal to 4095!"},
    };
    for (const Case& test : cases)
    {
        ServerProcess server;
        server.WriteFile("server.xml", test.document);
        server.Start();
        EXPECT_EQ(server.WaitForExit(), 1) << test.message;
        EXPECT_NE(server.GetOutput().find(test.message), std::string::npos) << server.GetOutput();
        EXPECT_EQ(server.GetOutput().find("Server is starting..."), std::string::npos);
    }
}

// Ctrl+C at a terminal and SIGTERM from a service manager both shut down in order, with status 0.
TEST(Startup, ListensAndShutsDownOnInterruptOrTermination)
{
    for (int signalNumber : {SIGINT, SIGTERM})
    {
        ServerProcess server;
        unsigned short port = FindFreeUdpPort();
        server.WriteFile("server.xml", PortConfig(port, "<resources><resource src=\"mode\"/></resources>"));
        server.WriteFile("resources/mode/meta.xml", "<meta/>");
        server.Start();
        std::string listening =
            "Server is now listening on port " + std::to_string(port) + " max players 32...";
        ASSERT_TRUE(server.WaitForOutput(listening)) << server.GetOutput();
        ASSERT_TRUE(server.WaitForOutput("1/1 Resources loaded")) << server.GetOutput();
        const std::string& output = server.GetOutput();
        size_t starting = output.find("Server is starting...");
        size_t threading = output.find("Multithreading: disabled");
        EXPECT_LT(starting, threading);
        EXPECT_LT(threading, output.find(listening));
        server.Interrupt(signalNumber);
        EXPECT_EQ(server.WaitForExit(), 0) << signalNumber;
        EXPECT_NE(server.GetOutput().find("Server shutting down..."), std::string::npos) << signalNumber;
        EXPECT_NE(server.GetOutput().find("STOP: Resource mode stopped."), std::string::npos)
            << signalNumber << "\n"
            << server.GetOutput();
        EXPECT_EQ(server.GetOutput().find('\x1b'), std::string::npos) << "no colour codes into a pipe";
    }
}

TEST(Startup, CommandLineOverridesTheConfiguration)
{
    ServerProcess server;
    unsigned short port = FindFreeUdpPort();
    server.WriteFile("server.xml", Config("<port>1</port><maxplayers>10</maxplayers>"));
    server.Start({"-Port", std::to_string(port), "-MAXPLAYERS", "200", "-multithreaded"});
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port " + std::to_string(port) +
                                     " max players 200..."))
        << server.GetOutput();
    EXPECT_NE(server.GetOutput().find("Multithreading: enabled"), std::string::npos);
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(Startup, PortInUseFailsToStart)
{
    int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);

    ServerProcess server;
    server.WriteFile("server.xml", PortConfig(ntohs(address.sin_port)));
    server.Start();
    EXPECT_EQ(server.WaitForExit(), 1);
    EXPECT_NE(server.GetOutput().find("Failed to start the server!"), std::string::npos)
        << server.GetOutput();
    close(blocker);
}

TEST(Startup, LogFileCarriesMarkAndBanners)
{
    ServerProcess server;
    unsigned short port = FindFreeUdpPort();
    server.WriteFile("server.xml", PortConfig(port, "<logpath>" + LONG_LOG_FOLDER +
                                                        "</logpath><logtimestamp>[%H]</logtimestamp>"));
    server.Start();
    ASSERT_TRUE(server.WaitForOutput("Server is now listening")) << server.GetOutput();
    server.Interrupt();
    ASSERT_EQ(server.WaitForExit(), 0);

    std::string log = server.ReadFile(LONG_LOG_FOLDER + "/ServerLog.log");
    ASSERT_EQ(log.rfind("\xEF\xBB\xBF<[", 0), 0u) << log;
    EXPECT_NE(log.find("]> --------------------- Logging Started ----------------------\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[INFO]    Server is starting...\r\n"), std::string::npos);
    EXPECT_NE(log.find("[INFO]    Server shutting down...\r\n"), std::string::npos);
    EXPECT_NE(log.find("---------------------- Logging Ended -----------------------\r\n"),
              std::string::npos);
}
