#include <Server/CBaseServer.h>
#include <Server/CCommandLine.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Zenthic3D;

namespace
{
CCommandLine Parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "VornServer");
    CCommandLine commandLine;
    commandLine.Parse(static_cast<int>(arguments.size()), arguments.data());
    return commandLine;
}
} // namespace

TEST(CommandLine, OptionsIgnoreCaseAndTakeTheNextArgument)
{
    CCommandLine line =
        Parse({"-MaxPlayers", "200", "-port", "-noinput", "-CONFIG", "a.xml", "-unknown", "-dumpdoc"});
    EXPECT_TRUE(line.m_MaxPlayers.m_bGiven);
    EXPECT_EQ(line.m_MaxPlayers.m_Value, 200);
    EXPECT_TRUE(line.m_Port.m_bGiven);
    EXPECT_EQ(line.m_Port.m_Value, 0);
    EXPECT_FALSE(line.m_bNoInput);
    EXPECT_EQ(line.m_ConfigPath, "a.xml");
    EXPECT_TRUE(line.m_bDumpDoc);
}

TEST(CommandLine, ValueOptionAtTheEndHasNoEffect)
{
    CCommandLine line = Parse({"-noinput", "-port"});
    EXPECT_TRUE(line.m_bNoInput);
    EXPECT_FALSE(line.m_Port.m_bGiven);
}

TEST(CommandLine, OverridesBypassValidationAndTruncatePorts)
{
    CCommandLine line = Parse({"-maxplayers", "200", "-port", "70000", "-httpport", "x", "-bindip",
                               "0123456789012345678901234567890123456789012345678901234567890123456789",
                               "-disablemultithreaded"});
    CBaseServer server;
    server.GetSettings().m_bMultithreaded = true;
    line.ApplyOverrides(server);
    const CServerSettings& settings = server.GetSettings();
    EXPECT_EQ(settings.m_MaxPlayers, 200);
    EXPECT_EQ(settings.m_Port, 70000 % 65536);
    EXPECT_EQ(settings.m_HTTPPort, 0);
    EXPECT_EQ(settings.m_RConPort, 23000);
    EXPECT_EQ(settings.m_BindIP.size(), 63u);
    EXPECT_FALSE(settings.m_bMultithreaded);
}
