// Game actions and client-made elements against the real server: a player gets into a car that another
// client simulates and takes it over, gets out again, and a client's own cars are refused next to a ped
// and adopted away from everything, after which the other client gets the adopted car too.
#include "PacketBytes.h"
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
car = gta.createVehicle(90, Vec3(0, 0, 3))
gta.createPed(7, Vec3(40, 0, 3))
addEventHandler("OnPlayerJoined", function(event, client)
    spawnPlayer(client, Vec3(2, 0, 3), 0, 0)
end)
addEventHandler("OnPedEnterVehicle", function(event, ped, vehicle, way)
    print("entered " .. ped.id .. " " .. vehicle.id .. " " .. way)
end)
addEventHandler("OnPedExitVehicle", function(event, ped, vehicle)
    print("exited " .. ped.id .. " " .. vehicle.id)
end)
)";

// A vehicle of model 90 at the place, made by the client in the given way: the create data and the sync
// data of the games other than GTA IV.
std::string ClientCar(float x, float y, float z, uint8_t creationType)
{
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    return CPacketBytes()
        .PlainCreate()
        .I32(90)
        .U8(0)
        .U8(creationType)
        .U32(0)
        .U8(1)
        .U8(0)
        .U8(0)
        .U8(0)
        .U8(0)
        .Matrix(matrix)
        .Vec(0, 0, 0)
        .Vec(0, 0, 0)
        .U32(0)
        .F32(1000)
        .F32(0)
        .F32(0)
        .F32(0)
        .U8(0)
        .U32(0)
        .U8(0)
        .U8(0);
}

// A player's sync of the games other than GTA IV, on its way into the vehicle.
std::string PlayerGettingIn(int32_t vehicle)
{
    return CPacketBytes()
        .I32(-1)
        .Vec(2, 0, 3)
        .Vec(0, 0, 0)
        .Vec(0, 0, 0)
        .F32(0)
        .F32(0)
        .F32(100)
        .U8(1)
        .I32(vehicle)
        .U8(0)
        .U16(0)
        .U16(0)
        .U16(0)
        .U8(0)
        .F32(0)
        .U8(0)
        .U8(0)
        .U16(0)
        .Fill(48, 0)
        .U32(0)
        .U8(1)
        .U16(4);
}

class GameActionsWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Port = FindFreeUdpPort();
        m_Server.WriteFile("server.xml",
                           "<server>\n<port>" + std::to_string(m_Port) + "</port>\n" +
                               "<game>gta:iii</game>\n<synclocalentities>true</synclocalentities>\n" +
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
        EXPECT_TRUE(
            client->WaitForWorld([](const CClientWorld& world) { return world.GetOwnPlayer() != -1; }, WAIT))
            << name;
        return client;
    }

    static bool SyncerBecomes(std::initializer_list<CTestClient*> clients, int32_t id, int32_t syncer)
    {
        for (CTestClient* client : clients)
        {
            bool seen = client->WaitForWorld(
                [&](const CClientWorld& world)
                {
                    const CClientWorld::tElement* element = world.Find(id);
                    return element && element->m_Syncer == syncer;
                },
                WAIT);
            if (!seen)
                return false;
        }
        return true;
    }

    // The next vehicle action the client gets that has this action byte.
    static const tPedVehicleAction* WaitForVehicleAction(CTestClient& client, uint8_t action)
    {
        const tServerRecord* record = client.WaitFor(
            [action](const tServerRecord& candidate)
            {
                const tPedVehicleAction* received = candidate.Get<tPedVehicleAction>();
                return received && received->m_Action == action;
            },
            WAIT);
        return record ? record->Get<tPedVehicleAction>() : nullptr;
    }

    ServerProcess m_Server;
    uint16_t m_Port = 0;
};

TEST_F(GameActionsWorldTest, APlayerTakesOverTheCarItEntersAndOtherClientsHearOfIt)
{
    auto ann = JoinAndReady("Ann");
    auto bob = JoinAndReady("Bob");
    int32_t annPlayer = ann->GetWorld().GetOwnPlayer();
    int32_t car = -1;
    ASSERT_TRUE(ann->WaitForWorld(
        [&](const CClientWorld& world)
        {
            for (const auto& [id, element] : world.GetElements())
                car = element.m_Type == 142 ? id : car;
            return car != -1;
        },
        WAIT));
    ASSERT_TRUE(bob->WaitForElement(annPlayer, WAIT));
    ASSERT_TRUE(bob->ClaimSyncer(car));
    ASSERT_TRUE(SyncerBecomes({ann.get(), bob.get()}, car, 1));

    ASSERT_TRUE(ann->EnterVehicle(annPlayer, car));
    const tPedVehicleAction* entered = WaitForVehicleAction(*bob, 2);
    ASSERT_NE(entered, nullptr);
    EXPECT_EQ(entered->m_PedId, annPlayer);
    EXPECT_EQ(entered->m_VehicleId, car);
    EXPECT_TRUE(SyncerBecomes({ann.get(), bob.get()}, car, 0));
    EXPECT_TRUE(
        m_Server.WaitForOutput("entered " + std::to_string(annPlayer) + " " + std::to_string(car) + " 1"))
        << m_Server.GetOutput();

    // The player's own sync says which vehicle it is in; then it gets out.
    ASSERT_TRUE(ann->Sync({{94, annPlayer, PlayerGettingIn(car)}}));
    ASSERT_TRUE(ann->ExitVehicle(annPlayer));
    const tPedVehicleAction* exited = WaitForVehicleAction(*bob, 1);
    ASSERT_NE(exited, nullptr);
    EXPECT_EQ(exited->m_PedId, annPlayer);
    EXPECT_NE(WaitForVehicleAction(*ann, 1), nullptr);
    EXPECT_TRUE(m_Server.WaitForOutput("exited " + std::to_string(annPlayer) + " " + std::to_string(car)))
        << m_Server.GetOutput();

    // Bob does not simulate Ann's player: his word changes nothing.
    bob->ClearRecords();
    ASSERT_TRUE(bob->EnterVehicle(annPlayer, car));
    ASSERT_TRUE(bob->Chat("after"));
    ASSERT_NE(bob->WaitFor([](const tServerRecord& record) { return record.Is<tChat>(); }, WAIT), nullptr);
    EXPECT_EQ(bob->WaitFor<tPedVehicleAction>(0), nullptr);
    const std::string& output = m_Server.GetOutput();
    EXPECT_EQ(output.find("entered", output.find("exited")), std::string::npos) << output;
}

TEST_F(GameActionsWorldTest, AClientsCarIsRefusedNextToAPedAndAdoptedElsewhere)
{
    auto ann = JoinAndReady("Ann");
    auto bob = JoinAndReady("Bob");

    // A parked car one step from the script's ped.
    ASSERT_TRUE(ann->CreateLocalVehicle(1, 11, ClientCar(41, 0, 3, 3)));
    const tClientElementAnswer* refused = ann->WaitFor<tClientElementAnswer>(WAIT);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->m_ElementType, 142);
    EXPECT_EQ(refused->m_ClientReference, 1);
    EXPECT_EQ(refused->m_Token, 11u);
    EXPECT_EQ(refused->m_NetworkId, -1);

    ann->ClearRecords();
    ASSERT_TRUE(ann->CreateLocalVehicle(2, 0xFFFFFFFF00000001, ClientCar(2, 20, 3, 3)));
    const tClientElementAnswer* adopted = ann->WaitFor<tClientElementAnswer>(WAIT);
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->m_ClientReference, 2);
    EXPECT_EQ(adopted->m_Token, 0xFFFFFFFF00000001u);
    int32_t id = adopted->m_NetworkId;
    ASSERT_GT(id, 0);
    // Within Bob's reach, it streams to him with Ann as its syncer; Ann already has it.
    ASSERT_TRUE(bob->WaitForElement(id, WAIT));
    EXPECT_EQ(bob->GetWorld().Find(id)->m_Type, 142u);
    EXPECT_TRUE(SyncerBecomes({bob.get()}, id, 0));
    EXPECT_FALSE(ann->GetWorld().Has(id));
}
} // namespace
