#include "ServerProcess.h"

#include <testclient/CTestClient.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace fs = std::filesystem;

// The shipped example configuration and demo resources start cleanly and do what they announce.
TEST(Examples, DemoResourcesRun)
{
    ServerProcess server;
    fs::copy(fs::path(VORN_EXAMPLES_PATH) / "resources", fs::path(server.GetFolder()) / "resources",
             fs::copy_options::recursive);
    std::ifstream example(fs::path(VORN_EXAMPLES_PATH) / "server.xml");
    std::string config((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    unsigned short port = FindFreeUdpPort();
    config = std::regex_replace(config, std::regex("<port>[0-9]+</port>"),
                                "<port>" + std::to_string(port) + "</port>");
    server.WriteFile("server.xml", config);
    server.Start();
    ASSERT_TRUE(server.WaitForOutput("Resources loaded, 0 failed")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("demo-lua: note says 'hello from demo-lua'")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("demo-js: note says 'hello from demo-js'")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("demo-squirrel: note says 'hello from demo-squirrel'"))
        << server.GetOutput();
    // The demos' worlds: the Lua one with its map file's two vehicles and pickup.
    ASSERT_TRUE(server.WaitForOutput("demo-lua: the world holds 11 elements, 5 of them vehicles"))
        << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("demo-js: the world holds")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("demo-squirrel: the world holds")) << server.GetOutput();
    server.WriteInput("greet nobody\n");
    ASSERT_TRUE(server.WaitForOutput("demo-lua: a handler refused to greet nobody")) << server.GetOutput();
    server.WriteInput("hello nobody\n");
    ASSERT_TRUE(server.WaitForOutput("demo-js: a handler refused to greet nobody")) << server.GetOutput();
    server.WriteInput("welcome nobody\n");
    ASSERT_TRUE(server.WaitForOutput("demo-squirrel: a handler refused to greet nobody"))
        << server.GetOutput();
    server.WriteInput("weather 4\n");
    ASSERT_TRUE(server.WaitForOutput("demo-lua: Console changed the weather to 4")) << server.GetOutput();
    server.WriteInput("noon\n");
    ASSERT_TRUE(server.WaitForOutput("demo-js: the clock says 12:00")) << server.GetOutput();
    server.WriteInput("sky 7\n");
    ASSERT_TRUE(server.WaitForOutput("demo-squirrel: Console changed the weather to 7"))
        << server.GetOutput();
    server.WriteInput("dusk\n");
    ASSERT_TRUE(server.WaitForOutput("demo-squirrel: the clock says 19:30")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("demo-lua: one second later: tick 1")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("demo-js: one second later: tick 1")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("demo-squirrel: one second later: tick 1")) << server.GetOutput();

    // A player who gets into one of the demo cars is told so by every demo.
    Zenthic3D::CTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port, "Ann"));
    ASSERT_NE(client.WaitFor<Zenthic3D::tSessionStart>(5000), nullptr);
    ASSERT_TRUE(client.Ready());
    int32_t car = -1;
    ASSERT_TRUE(client.WaitForWorld(
        [&car](const Zenthic3D::CClientWorld& world)
        {
            for (const auto& [id, element] : world.GetElements())
                car = element.m_Type == 142 ? id : car;
            return car != -1 && world.GetOwnPlayer() != -1;
        },
        5000))
        << server.GetOutput();
    ASSERT_TRUE(client.EnterVehicle(client.GetWorld().GetOwnPlayer(), car));
    for (const char* demo : {"demo-lua", "demo-js", "demo-squirrel"})
    {
        std::string text = std::string(demo) + ": you entered vehicle " + std::to_string(car) + " (model ";
        EXPECT_NE(client.WaitFor(
                      [&text](const Zenthic3D::tServerRecord& record)
                      {
                          const Zenthic3D::tChat* chat = record.Get<Zenthic3D::tChat>();
                          return chat && chat->m_Text.rfind(text, 0) == 0;
                      },
                      5000),
                  nullptr)
            << text << "\n"
            << server.GetOutput();
    }
    client.Disconnect();
    EXPECT_EQ(server.GetOutput().find("SCRIPT ERROR"), std::string::npos) << server.GetOutput();
    EXPECT_EQ(server.GetOutput().find("sqvm:"), std::string::npos) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}
