// The replicated world against the real server: a Lua game mode builds it, test clients join and see it
// stream in and out, simulate what they are given, and lose what goes.
#include "../Support/PacketBytes.h"
#include "ServerProcess.h"

#include <testclient/CTestClient.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace Zenthic3D;

namespace
{
constexpr uint32_t WAIT = 5000;

// Elements in the order the game mode below makes them.
constexpr int32_t CAR = 1;
constexpr int32_t FAR_CAR = 2;
constexpr int32_t BLIP = 3;

const char* const GAME_MODE = R"(
local car = gta.createVehicle(90, Vec3(5, 0, 0))
local far = gta.createVehicle(91, Vec3(5000, 0, 0))
gta.createBlipAttachedTo(car, 0)
addEventHandler("OnPlayerJoined", function(event, client)
    spawnPlayer(client, Vec3(0, 0, 0))
    print("spawned " .. client.name .. " as " .. client.player.id)
end)
addCommandHandler("bring", function() far.position = Vec3(10, 0, 0) end)
addCommandHandler("away", function() car.dimension = 1 end)
addCommandHandler("back", function() car.dimension = 0 end)
addCommandHandler("tag", function() car:setData("owner", "ann") end)
addCommandHandler("where", function()
    print(string.format("car at %.1f %.1f %.1f", car.position.x, car.position.y, car.position.z))
end)
addCommandHandler("scrap", function() print("scrapped " .. tostring(destroyElement(far))) end)
addCommandHandler("count", function() print("elements " .. getElementCount() .. " players " .. getPlayerCount()) end)
addCommandHandler("attack", function()
    -- A handle outlives its element and reaches nothing through it.
    local old = gta.createObject(1, Vec3(1, 0, 0))
    print("first " .. tostring(destroyElement(old)))
    print("old handle: " .. select(2, pcall(function() return old.modelIndex end)))
    print("again: " .. select(2, pcall(destroyElement, old)))
    -- Handlers that destroy what is being destroyed or streamed.
    addEventHandler("OnElementDestroy", function(event, element)
        destroyElement(element)
        for _, vehicle in ipairs(getVehicles()) do destroyElement(vehicle) end
    end)
    addEventHandler("OnElementStreamIn", function(event, element, client)
        if element.type == ELEMENT_OBJECT then destroyElement(element) end
    end)
    gta.createObject(3, Vec3(2, 0, 0))
    destroyElement(gta.createVehicle(90, Vec3(9000, 9000, 0)))
    print("vehicles left " .. getVehicleCount())
    -- A parent of itself, a ninth child.
    local hub = gta.createSphere(Vec3(9000, 9000, 0))
    hub.parent = hub
    for i = 1, 9 do gta.createSphere(Vec3(9000, 9000, 0)).parent = hub end
    print("children " .. #hub.children .. ", parent " .. tostring(hub.parent))
    -- A chain of blips as long as a script likes, then its root destroyed.
    local root = gta.createBlip(1, Vec3(9000, 9000, 0))
    local last, linked = root, 0
    for i = 1, 500 do
        local blip = gta.createBlip(1, Vec3(9000, 9000, 0))
        blip.parent = last
        if blip.parent == last then
            linked = linked + 1
            last = blip
        end
    end
    print("linked " .. linked .. ", destroyed " .. tostring(destroyElement(root)))
    -- Data too large to send, on an element next to the player.
    gta.createPickup(4, Vec3(3, 0, 0)):setData("blob", string.rep("x", 70000))
    -- A full table.
    local made, failure = 0
    while true do
        local ok, result = pcall(gta.createObject, 1, Vec3(9000, 9000, 0))
        if not ok then failure = result break end
        made = made + 1
    end
    print("full after " .. made .. ": " .. failure)
end)
)";

class WorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Port = FindFreeUdpPort();
        m_Server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(m_Port) +
                                             "</port>\n<streaminterval>500</streaminterval>\n"
                                             "<resources><resource src=\"mode\"/></resources>\n</server>\n");
        m_Server.WriteFile("resources/mode/meta.xml",
                           "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_Server.WriteFile("resources/mode/main.lua", GAME_MODE);
        m_Server.Start();
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded, 0 failed")) << m_Server.GetOutput();
    }

    void TearDown() override
    {
        if (m_Server.GetOutput().find("Server is now listening") == std::string::npos)
            return;
        m_Server.WriteInput("quit\n");
        EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
    }

    // A client that has joined and been spawned; its player's id.
    std::unique_ptr<CTestClient> Join(const std::string& name, int32_t& player)
    {
        auto client = std::make_unique<CTestClient>();
        EXPECT_TRUE(client->Connect("127.0.0.1", m_Port, name, {})) << name;
        EXPECT_NE(client->WaitFor<tSessionStart>(WAIT), nullptr);
        EXPECT_TRUE(client->Ready());
        const tServerRecord* spawned = client->WaitFor(
            [](const tServerRecord& record)
            {
                const tPlayer* packet = record.Get<tPlayer>();
                return packet && packet->m_NetworkId != -1;
            },
            WAIT);
        EXPECT_NE(spawned, nullptr) << m_Server.GetOutput();
        player = spawned ? spawned->Get<tPlayer>()->m_NetworkId : -1;
        return client;
    }

    void Command(const std::string& line, const std::string& echo = "")
    {
        m_Server.WriteInput(line + "\n");
        if (!echo.empty())
        {
            ASSERT_TRUE(m_Server.WaitForOutput(echo)) << m_Server.GetOutput();
        }
    }

    // Repeats the command until its output shows `expected`: what it reports may still be on its way.
    bool Eventually(const std::string& line, const std::string& expected)
    {
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            m_Server.WriteInput(line + "\n");
            if (m_Server.WaitForOutput(expected, std::chrono::milliseconds(100)))
                return true;
        }
        return false;
    }

    ServerProcess m_Server;
    uint16_t m_Port = 0;
};

// A vehicle sync record of the other games: matrix with the position, no motion, full health, kind-0 damage.
tElementRecord CarSync(float x, float y, float z)
{
    CPacketBytes bytes(0);
    for (float value : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, x, y, z, 1.f})
        bytes.F32(value);
    for (int index = 0; index < 6; ++index)
        bytes.F32(0);
    bytes.U32(1).F32(1000).F32(0).F32(0).F32(0).U8(0).U32(0).U8(0).U8(0);
    return tElementRecord{142, CAR, bytes.Payload()};
}

TEST_F(WorldTest, AJoiningClientGetsWhatIsNearItsPlayerAndSimulatesIt)
{
    int32_t annPlayer;
    auto ann = Join("Ann", annPlayer);
    ASSERT_TRUE(ann->WaitForWorld([&](const CClientWorld& world)
                                  { return world.Has(CAR) && world.Has(BLIP) && world.Has(annPlayer); },
                                  WAIT))
        << m_Server.GetOutput();
    EXPECT_FALSE(ann->GetWorld().Has(FAR_CAR)) << "5000 units away";
    EXPECT_EQ(ann->GetWorld().Find(CAR)->m_Type, 142u);
    EXPECT_EQ(ann->GetWorld().Find(annPlayer)->m_Type, 94u);
    EXPECT_EQ(ann->GetWorld().Find(annPlayer)->m_Syncer, 0) << "a spawned player is simulated by its client";
    ASSERT_TRUE(
        ann->WaitForWorld([](const CClientWorld& world) { return world.Find(CAR)->m_Syncer == 0; }, WAIT));

    // A second client is told who simulates what it gets.
    int32_t bobPlayer;
    auto bob = Join("Bob", bobPlayer);
    ASSERT_TRUE(bob->WaitForElement(CAR, WAIT));
    EXPECT_EQ(bob->GetWorld().Find(CAR)->m_Syncer, 0);
    ASSERT_TRUE(bob->WaitForElement(annPlayer, WAIT)) << "players see each other";

    // Only the car's syncer moves it.
    ASSERT_TRUE(bob->Sync({CarSync(-7, 0, 0)}));
    ASSERT_TRUE(ann->Sync({CarSync(7, 8, 9)}));
    EXPECT_TRUE(Eventually("where", "car at 7.0 8.0 9.0")) << m_Server.GetOutput();
    EXPECT_EQ(m_Server.GetOutput().find("car at -7.0"), std::string::npos);
    // Bob watches: its bursts carry what Ann simulates, such as her player (an empty car sends none).
    ASSERT_NE(bob->WaitFor(
                  [&](const tServerRecord& record)
                  {
                      const tSyncRecords* sync = record.Get<tSyncRecords>();
                      for (size_t index = 0; sync && index < sync->m_Records.size(); ++index)
                      {
                          if (sync->m_Records[index].m_NetworkId == annPlayer)
                              return sync->m_Records[index].m_Type == 94u;
                      }
                      return false;
                  },
                  WAIT),
              nullptr);
}

TEST_F(WorldTest, ElementsStreamByDistanceAndDimensionAndCarryTheirData)
{
    int32_t player;
    auto ann = Join("Ann", player);
    ASSERT_TRUE(ann->WaitForElement(CAR, WAIT));

    Command("bring");
    EXPECT_TRUE(ann->WaitForElement(FAR_CAR, WAIT)) << "moved near, it streams in";

    Command("away");
    EXPECT_TRUE(ann->WaitForElementGone(CAR, WAIT)) << "another dimension streams it out";
    EXPECT_TRUE(ann->WaitForElementGone(BLIP, WAIT)) << "its blip follows its dimension";
    Command("back");
    ASSERT_TRUE(ann->WaitForElement(CAR, WAIT));

    ann->ClearRecords();
    Command("tag");
    const tServerRecord* data =
        ann->WaitFor([](const tServerRecord& record) { return record.Is<tElementData>(); }, WAIT);
    ASSERT_NE(data, nullptr);
    const tElementData* element = data->Get<tElementData>();
    ASSERT_EQ(element->m_Owners.size(), 1u);
    EXPECT_EQ(element->m_Owners[0].m_Id, CAR);
    ASSERT_EQ(element->m_Owners[0].m_Entries.size(), 1u);
    EXPECT_EQ(element->m_Owners[0].m_Entries[0].m_Key, "owner");

    Command("scrap", "scrapped true");
    EXPECT_TRUE(ann->WaitForElementGone(FAR_CAR, WAIT));
}

TEST_F(WorldTest, AStoppingGameModeTakesItsElementsButNotThePlayers)
{
    int32_t player;
    auto ann = Join("Ann", player);
    ASSERT_TRUE(ann->WaitForElement(CAR, WAIT));
    Command("count", "elements 4 players 1");
    Command("stop mode", "STOP: Resource mode stopped");
    EXPECT_TRUE(ann->WaitForElementGone(CAR, WAIT));
    EXPECT_TRUE(ann->WaitForElementGone(BLIP, WAIT));
    EXPECT_TRUE(ann->GetWorld().Has(player)) << "spawned players belong to no resource";

    // A leaving client takes its player with it.
    int32_t bobPlayer;
    Command("start mode", "Started resource mode");
    auto bob = Join("Bob", bobPlayer);
    ASSERT_TRUE(ann->WaitForElement(bobPlayer, WAIT));
    bob->Disconnect();
    EXPECT_TRUE(ann->WaitForElementGone(bobPlayer, WAIT));
}

TEST_F(WorldTest, HostileGameModesCannotBreakTheWorld)
{
    int32_t player;
    auto ann = Join("Ann", player);
    ASSERT_TRUE(ann->WaitForElement(CAR, WAIT));
    Command("attack", "full after");
    const std::string& output = m_Server.GetOutput();
    EXPECT_NE(output.find("first true"), std::string::npos) << output;
    EXPECT_NE(output.find("old handle: /resources/mode/main.lua:22: the element has been destroyed"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("again: the element has been destroyed"), std::string::npos) << output;
    EXPECT_NE(output.find("vehicles left 0"), std::string::npos) << output;
    EXPECT_NE(output.find("children 8, parent nil"), std::string::npos) << output;
    EXPECT_NE(output.find("linked 31, destroyed true"), std::string::npos) << output;
    EXPECT_NE(output.find("Failed to create object"), std::string::npos) << output;
    // The server is still serving: the client still gets its world, and its player stays.
    EXPECT_TRUE(ann->WaitForElementGone(CAR, WAIT));
    // The object the stream handler destroys may go before or after this count.
    Command("count", "players 1");
    // The unsendable element is reported once, however many passes try it.
    ASSERT_TRUE(m_Server.WaitForOutput("cannot be sent")) << m_Server.GetOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::string& later = m_Server.GetOutput();
    EXPECT_EQ(later.find("cannot be sent"), later.rfind("cannot be sent")) << later;
    EXPECT_TRUE(ann->GetWorld().Has(player));
}
} // namespace

namespace
{
const char* const JS_GAME_MODE = R"(
const car = gta.createVehicle(90, new Vec3(5, 0, 0));
addEventHandler("OnPlayerJoined", function (event, client) {
    spawnPlayer(client, new Vec3(0, 0, 0), Math.PI);
    console.log(`spawned ${client.name} as ${client.player.id} heading ${client.player.heading.toFixed(2)}`);
});
addCommandHandler("who", function () {
    const syncer = car.syncer;
    console.log(`car ${car.id} simulated by ${syncer ? syncer.name : "nobody"}, ${getVehicleCount()} vehicles`);
    try { car.lockedStatus = 7; } catch (e) { console.log("refused: " + e.message); }
    destroyElement(car);
    try { car.engine = true; } catch (e) { console.log("gone: " + e.message); }
});
)";
} // namespace

// The same world from JavaScript: elements pass between the script and the server both ways.
TEST(WorldFromJavaScript, AGameModeInJavaScriptBuildsTheWorldAndSpawnsPlayers)
{
    ServerProcess server;
    uint16_t port = FindFreeUdpPort();
    server.WriteFile("server.xml",
                     "<server>\n<port>" + std::to_string(port) +
                         "</port>\n<resources><resource src=\"mode\"/></resources>\n</server>\n");
    server.WriteFile("resources/mode/meta.xml",
                     "<meta><script src=\"main.js\" type=\"server\" language=\"javascript\"/></meta>");
    server.WriteFile("resources/mode/main.js", JS_GAME_MODE);
    server.Start();
    ASSERT_TRUE(server.WaitForOutput("Resources loaded, 0 failed")) << server.GetOutput();
    CTestClient ann;
    ASSERT_TRUE(ann.Connect("127.0.0.1", port, "Ann", {}));
    ASSERT_NE(ann.WaitFor<tSessionStart>(WAIT), nullptr);
    ASSERT_TRUE(ann.Ready());
    ASSERT_TRUE(server.WaitForOutput("spawned Ann as 2 heading 3.14")) << server.GetOutput();
    ASSERT_TRUE(ann.WaitForWorld(
        [](const CClientWorld& world) { return world.Has(1) && world.Find(1)->m_Syncer == 0; }, WAIT));
    server.WriteInput("who\n");
    EXPECT_TRUE(server.WaitForOutput("car 1 simulated by Ann, 1 vehicles")) << server.GetOutput();
    EXPECT_TRUE(server.WaitForOutput("refused: invalid vehicle lock status")) << server.GetOutput();
    EXPECT_TRUE(server.WaitForOutput("gone: the element has been destroyed")) << server.GetOutput();
    EXPECT_TRUE(ann.WaitForElementGone(1, WAIT));
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}
