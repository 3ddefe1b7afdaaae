// The game's functions as scripts call them: creating each element type with its fields and owner,
// spawning players, listing and counting by type, and the map files of resources.
#include "../Scripting/NativeCallHarness.h"
#include "../Support/Callbacks.h"
#include "../Support/PacketBytes.h"
#include "ElementFixture.h"

#include <Server/Elements/CServerBlip.h>
#include <Server/Elements/CServerMarker.h>
#include <Server/Elements/CServerPickup.h>
#include <Server/Elements/CServerPlayer.h>
#include <Server/Elements/CServerVehicle.h>

#include <Engine/CArgumentValue.h>
#include <Engine/CElementChunk.h>
#include <Engine/CMemoryStream.h>
#include <Multiplayer/GamePackets.h>
#include <Scripting/CEventHandler.h>
#include <Scripting/CEventHandlers.h>
#include <Scripting/CEventType.h>
#include <Scripting/CResource.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace Zenthic3D
{
namespace
{
CArgument* Vector(float x, float y, float z)
{
    return new CArgumentVector3D(CVector3D(x, y, z));
}

class GameFunctionsTest : public ElementTest::CElementFixture
{
protected:
    GameFunctionsTest()
        : m_Scripting(m_Manager.GetScripting()),
          m_pResource(new CResource(&m_Server.GetResourceMgr(), "mode"))
    {
    }

    // A call from the test resource; the element it returns, if any.
    template <class T = CNetObject> T* Create(const char* path, const CArgumentArray& arguments)
    {
        CallOutcome outcome = CallNative(m_Scripting, path, arguments, nullptr, m_pResource.Get());
        EXPECT_TRUE(outcome.m_bSuccess) << path << ": " << outcome.m_Error;
        return static_cast<T*>(ResultObject(outcome));
    }

    std::string Error(const char* path, const CArgumentArray& arguments)
    {
        return CallNative(m_Scripting, path, arguments, nullptr, m_pResource.Get()).m_Error;
    }

    int32_t Number(const char* function)
    {
        int32_t value = -1;
        CallNative(m_Scripting, function, Args()).m_pResult->ToNumber(value);
        return value;
    }

    size_t ListSize(const char* function)
    {
        CallOutcome outcome = CallNative(m_Scripting, function, Args());
        return outcome.m_pResult && outcome.m_pResult->IsArray()
                   ? static_cast<const CArgumentArray*>(outcome.m_pResult.Get())->GetCount()
                   : 0;
    }

    CScripting& m_Scripting;
    Strong<CResource> m_pResource;
};

CVector3D PositionOf(CNetObject* element)
{
    CVector3D position;
    element->GetPosition(position);
    return position;
}

TEST_F(GameFunctionsTest, EachCreationFunctionMakesItsTypeWithItsFieldsAndOwner)
{
    auto* vehicle = Create<CServerVehicle>("gta.createVehicle", Args(90, Vector(1, 2, 3)));
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->GetType(), static_cast<uint32_t>(ELEMENT_VEHICLE));
    EXPECT_EQ(vehicle->GetModelIndex(), 90);
    EXPECT_EQ(PositionOf(vehicle), CVector3D(1, 2, 3));
    EXPECT_EQ(vehicle->GetResource(), m_pResource.Get());
    EXPECT_TRUE(vehicle->IsRegistered());

    auto* train = Create("gta.createVehicle", Args(124));
    EXPECT_EQ(train->GetType(), static_cast<uint32_t>(ELEMENT_TRAIN)) << "model 124 is a train";
    EXPECT_EQ(PositionOf(train), CVector3D(0, 0, 0));

    auto* ped = Create<CServerPed>("gta.createPed", Args(7, Vector(4, 5, 6)));
    auto* player = Create<CServerPed>("gta.createPlayer", Args(0));
    EXPECT_EQ(ped->GetPedType(), CServerPed::PEDTYPE_SPECIAL);
    EXPECT_EQ(ped->GetModelIndex(), 7);
    EXPECT_EQ(player->GetType(), static_cast<uint32_t>(ELEMENT_PLAYER));
    EXPECT_EQ(player->GetPedType(), CServerPed::PEDTYPE_PLAYER1);

    EXPECT_EQ(Create("gta.createObject", Args(1310))->GetType(), static_cast<uint32_t>(ELEMENT_OBJECT));
    EXPECT_EQ(Create("gta.createBuilding", Args(1311, Vector(0, 0, 1)))->GetType(),
              static_cast<uint32_t>(ELEMENT_BUILDING));

    auto* pickup = Create<CServerPickup>("gta.createPickup", Args(1362, Vector(7, 8, 9)));
    EXPECT_EQ(pickup->GetPickupType(), 2);
    EXPECT_EQ(pickup->GetModel(), 1362);
    EXPECT_EQ(Create<CServerPickup>("gta.createPickup", Args(1362, Vector(7, 8, 9), 3))->GetPickupType(), 3);
    size_t before = m_Manager.GetObjectCount();
    EXPECT_EQ(Error("gta.createPickup", Args(1, Vector(0, 0, 0), 0)), "Pickup type 0 is invalid");
    EXPECT_EQ(m_Manager.GetObjectCount(), before) << "a refused pickup is not made";

    EXPECT_EQ(Create<CServerMarker>("gta.createSphere", Args(Vector(1, 1, 1)))->GetRadius(), 3.0f);
    EXPECT_EQ(Create<CServerMarker>("gta.createSphere", Args(Vector(1, 1, 1), 5.5f))->GetRadius(), 5.5f);
}

TEST_F(GameFunctionsTest, BlipsShowAnIconOrAColourAndFollowWhatTheyAreAttachedTo)
{
    auto* icon = Create<CServerBlip>("gta.createBlip", Args(5, Vector(2, 2, 2)));
    EXPECT_EQ(icon->GetBlipFlags(), 1 | CServerBlip::FLAG_ICON);
    EXPECT_EQ(icon->GetIconOrColour(), 5u);
    EXPECT_EQ(icon->GetSize(), 2);
    auto* coloured = Create<CServerBlip>("gta.createBlip", Args(0, Vector(2, 2, 2), 4, 255));
    EXPECT_EQ(coloured->GetBlipFlags(), 1);
    EXPECT_EQ(coloured->GetIconOrColour(), 255u);
    EXPECT_EQ(coloured->GetSize(), 4);

    auto* car = Create<CServerVehicle>("gta.createVehicle", Args(90, Vector(10, 20, 30)));
    auto* attached = Create<CServerBlip>("gta.createBlipAttachedTo", Args(car, 0, 3, 7, false, true));
    EXPECT_EQ(attached->GetParent(), car);
    EXPECT_EQ(attached->GetBlipFlags(), 0x02);
    EXPECT_EQ(attached->GetIconOrColour(), 7u);
    EXPECT_EQ(PositionOf(attached), CVector3D(10, 20, 30));
    EXPECT_EQ(attached->GetResource(), m_pResource.Get());
    auto* defaults = Create<CServerBlip>("gta.createBlipAttachedTo", Args(car, 9));
    EXPECT_EQ(defaults->GetBlipFlags(), 0x01 | CServerBlip::FLAG_ICON);
    EXPECT_EQ(Error("gta.createBlipAttachedTo", Args(nullptr, 1)), "Expected Element for argument 1");
}

TEST_F(GameFunctionsTest, ListsAndCountsFollowTheTypeBits)
{
    Create("gta.createPed", Args(7));
    Create("gta.createPlayer", Args(0));
    Create("gta.createVehicle", Args(90));
    Create("gta.createVehicle", Args(124));
    Create("gta.createObject", Args(1));
    Create("gta.createBuilding", Args(1));
    Create("gta.createBlip", Args(1, Vector(0, 0, 0)));
    Create("gta.createPickup", Args(1));
    Create("gta.createSphere", Args(Vector(0, 0, 0)));
    struct tCase
    {
        const char* m_pszList;
        const char* m_pszCount;
        size_t m_Expected;
    };
    const tCase cases[] = {
        {"getElements", "getElementCount", 9}, {"getPeds", "getPedCount", 2},
        {"getPlayers", "getPlayerCount", 1},   {"getVehicles", "getVehicleCount", 2},
        {"getTrains", "getTrainCount", 1},     {"getPhysicals", "getPhysicalCount", 5},
        {"getObjects", "getObjectCount", 1},   {"getBuildings", "getBuildingCount", 1},
        {"getBlips", "getBlipCount", 1},       {"getPickups", "getPickupCount", 1},
        {"getMarkers", "getMarkerCount", 1},
    };
    for (const tCase& check : cases)
    {
        EXPECT_EQ(ListSize(check.m_pszList), check.m_Expected) << check.m_pszList;
        EXPECT_EQ(Number(check.m_pszCount), static_cast<int32_t>(check.m_Expected)) << check.m_pszCount;
    }
}

TEST_F(GameFunctionsTest, SpawningReplacesTheClientsPlayerAndCreatesItThereAtOnce)
{
    CNetMachine* ann = AddClient(0);
    AddClient(1);
    int spawns = 0;
    m_Server.GetResourceMgr()
        .GetEventHandlers()
        .GetEventType("OnPedSpawn")
        ->AddHandler(new CCallbackEventHandler([&spawns](CEvent*, const CArgumentArray&) { ++spawns; }));
    ASSERT_TRUE(CallNative(m_Scripting, "spawnPlayer", Args(ann, Vector(1, 2, 3), 1.5f, 7, 2, 4)).m_bSuccess);
    Strong<CServerPlayer> first =
        Strong<CServerPlayer>::Retain(static_cast<CServerPlayer*>(ann->GetPlayer()));
    ASSERT_NE(first.Get(), nullptr);
    EXPECT_EQ(first->GetModelIndex(), 7);
    EXPECT_EQ(first->GetInterior(), 2);
    EXPECT_EQ(first->GetDimension(), 4);
    EXPECT_FLOAT_EQ(first->GetHeading(), 1.5f);
    EXPECT_EQ(first->GetSyncer(), ann);
    EXPECT_TRUE(first->HasFlags(NETOBJECT_FORCED_SYNCER));
    EXPECT_EQ(first->GetResource(), nullptr) << "players belong to no resource";
    EXPECT_TRUE(first->IsCreatedFor(ann)) << "created at once, before any streaming pass";
    EXPECT_EQ(m_Net.Payloads(GAME_PACKET_ELEMENTS_CREATED, PeerOf(0)).size(), 1u);
    EXPECT_EQ(spawns, 1);

    int32_t firstId = first->GetId();
    m_Net.m_Sent.clear();
    ASSERT_TRUE(CallNative(m_Scripting, "spawnPlayer", Args(ann, Vector(0, 0, 0))).m_bSuccess);
    EXPECT_FALSE(first->IsRegistered());
    EXPECT_NE(ann->GetPlayer(), first.Get());
    std::vector<std::string> deleted = m_Net.Payloads(GAME_PACKET_ELEMENTS_DELETED, nullptr);
    ASSERT_EQ(deleted.size(), 1u) << "everyone hears the old player go";
    EXPECT_EQ(deleted[0], CPacketBytes(0).U16(1).I32(firstId).Payload());
    EXPECT_EQ(spawns, 2);
    EXPECT_EQ(Number("getPlayerCount"), 1);
}

// A map document read from XML text.
std::unique_ptr<CElementChunk> Map(const std::string& text)
{
    Strong<CMemoryStream> stream(new CMemoryStream(text.data(), text.size()));
    return std::unique_ptr<CElementChunk>(CElementChunk::Load(stream.Get()));
}

TEST_F(GameFunctionsTest, MapFilesPlaceVehiclesAndPickupsOwnedByTheResource)
{
    auto map = Map(R"(<map>
        <vehicle model="92" posX="10" x="99" y="20" angle="90"/>
        <VEHICLE rotZ="180" posZ="5"/>
        <vehicle model="nonsense" x="1e999"/>
        <pickup model="1364" posX="1" posY="2" posZ="3"/>
        <ped model="7"/>
        <object/>
    </map>)");
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(m_Manager.LoadMap(map.get(), m_pResource.Get()));
    ASSERT_EQ(Number("getVehicleCount"), 3);
    ASSERT_EQ(Number("getPickupCount"), 1);
    EXPECT_EQ(Number("getElementCount"), 4) << "other nodes are skipped";

    auto* turned = static_cast<CServerVehicle*>(m_Manager.GetObjectInSlot(0));
    EXPECT_EQ(turned->GetModelIndex(), 92);
    EXPECT_EQ(turned->GetResource(), m_pResource.Get());
    const CMatrix4x4& matrix = turned->GetMatrix();
    EXPECT_NEAR(matrix.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(matrix.m[0][1], 1.0f, 1e-6f);
    EXPECT_EQ(PositionOf(turned), CVector3D(10, 20, 0)) << "posX wins over x";

    auto* plain = static_cast<CServerVehicle*>(m_Manager.GetObjectInSlot(1));
    EXPECT_NEAR(plain->GetMatrix().m[0][0], -1.0f, 1e-6f) << "rotZ when there is no angle";
    EXPECT_EQ(plain->GetModelIndex(), -1) << "no model attribute, no model";

    auto* pickup = static_cast<CServerPickup*>(m_Manager.GetObjectInSlot(3));
    EXPECT_EQ(pickup->GetModel(), 1364);
    EXPECT_EQ(pickup->GetPickupType(), 2);
    EXPECT_EQ(PositionOf(pickup), CVector3D(1, 2, 3));
    EXPECT_EQ(pickup->GetResource(), m_pResource.Get());

    // The resource's elements go with it; others stay.
    Create("gta.createVehicle", Args(90));
    Strong<CResource> other(new CResource(&m_Server.GetResourceMgr(), "other"));
    CallNative(m_Scripting, "gta.createVehicle", Args(91), nullptr, other.Get());
    m_Manager.DestroyResourceElements(m_pResource.Get());
    EXPECT_EQ(Number("getElementCount"), 1);
    EXPECT_EQ(m_Manager.GetObjectInSlot(5)->GetResource(), other.Get());
}
} // namespace
} // namespace Zenthic3D
