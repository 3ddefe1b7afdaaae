// The test client's view of the world against the real server: a vehicle streams in with its syncer, a
// second client's claim moves the syncer for both, a client's own deletion is undone by the next streaming
// pass, and stopping the resource that made the vehicle removes it everywhere.
#include "ServerProcess.h"

#include <testclient/CTestClient.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Zenthic3D;

namespace
{
constexpr uint32_t WAIT = 5000;

const char* const SCRIPT = R"(
gta.createVehicle(90, Vec3(0, 0, 3))
addEventHandler("OnPlayerJoined", function(event, client)
    spawnPlayer(client, Vec3(2, 0, 3), 0, 0)
end)
)";

// The network id of a vehicle in the client's world, once there is one; -1 on time-out.
int32_t WaitForVehicle(CTestClient& client)
{
    int32_t found = -1;
    client.WaitForWorld(
        [&](const CClientWorld& world)
        {
            for (const auto& [id, element] : world.GetElements())
            {
                if (element.m_Type == 142)
                    found = id;
            }
            return found != -1;
        },
        WAIT);
    return found;
}

class ElementWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Port = FindFreeUdpPort();
        m_Server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(m_Port) + "</port>\n" +
                                             "<game>gta:iii</game>\n" +
                                             "<resources><resource src=\"mode\"/></resources>\n</server>\n");
        m_Server.WriteFile("resources/mode/meta.xml",
                           "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_Server.WriteFile("resources/mode/main.lua", SCRIPT);
        m_Server.Start();
        ASSERT_TRUE(m_Server.WaitForOutput("1/1 Resources loaded")) << m_Server.GetOutput();
    }

    void TearDown() override
    {
        m_Server.WriteInput("quit\n");
        EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
    }

    std::unique_ptr<CTestClient> JoinAndReady(const std::string& name)
    {
        auto client = std::make_unique<CTestClient>();
        EXPECT_TRUE(client->Connect("127.0.0.1", m_Port, name)) << name;
        EXPECT_NE(client->WaitFor<tSessionStart>(WAIT), nullptr) << name;
        EXPECT_TRUE(client->Ready()) << name;
        return client;
    }

    // Services every client in turn until each sees the car with that syncer.
    static bool CarSyncerBecomes(std::initializer_list<CTestClient*> clients, int32_t carId, int32_t syncer)
    {
        for (CTestClient* client : clients)
        {
            bool seen = client->WaitForWorld(
                [&](const CClientWorld& world)
                {
                    const CClientWorld::tElement* car = world.Find(carId);
                    return car && car->m_Syncer == syncer;
                },
                WAIT);
            if (!seen)
                return false;
        }
        return true;
    }

    ServerProcess m_Server;
    uint16_t m_Port = 0;
};

TEST_F(ElementWorldTest, CreationSyncerClaimAndDeletionReachEveryClient)
{
    auto ann = JoinAndReady("Ann");
    int32_t car = WaitForVehicle(*ann);
    ASSERT_NE(car, -1) << m_Server.GetOutput();
    EXPECT_TRUE(CarSyncerBecomes({ann.get()}, car, 0)) << "the first client to have the car simulates it";

    auto bob = JoinAndReady("Bob");
    ASSERT_TRUE(bob->WaitForElement(car, WAIT));
    EXPECT_EQ(bob->GetWorld().Find(car)->m_Type, 142u);
    EXPECT_EQ(bob->GetWorld().Find(car)->m_Syncer, 0);

    ASSERT_TRUE(bob->ClaimSyncer(car));
    EXPECT_TRUE(CarSyncerBecomes({ann.get(), bob.get()}, car, 1));

    // Bob drops the car by himself; it is still within his reach, so the server sends it again.
    ASSERT_TRUE(bob->ElementsDeleted({car}));
    EXPECT_FALSE(bob->GetWorld().Has(car));
    EXPECT_TRUE(bob->WaitForElement(car, WAIT));

    // The car belongs to the resource, and goes with it.
    m_Server.WriteInput("stop mode\n");
    EXPECT_TRUE(ann->WaitForElementGone(car, WAIT));
    EXPECT_TRUE(bob->WaitForElementGone(car, WAIT));
}
} // namespace
