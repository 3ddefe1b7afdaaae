// The element classes of the game world: what the factory makes, the maths of headings and rotations, the
// packets their setters send and to whom, and how peds, vehicles, trains and blips follow one another.
#include "../Support/Callbacks.h"
#include "ElementFixture.h"

#include <Server/Elements/CServerBlip.h>
#include <Server/Elements/CServerBuilding.h>
#include <Server/Elements/CServerMarker.h>
#include <Server/Elements/CServerObject.h>
#include <Server/Elements/CServerPickup.h>
#include <Server/Elements/CServerPlayer.h>
#include <Server/Elements/CServerTrain.h>
#include <Server/Elements/CServerVehicle.h>
#include <Server/Elements/ElementTypes.h>

#include <Engine/CFunction.h>
#include <Scripting/CEventHandler.h>
#include <Scripting/CEventHandlers.h>
#include <Scripting/CEventType.h>
#include <Scripting/CResource.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>

using namespace ElementTest;

namespace
{
constexpr float PI = 3.14159265358979f;

class ElementsTest : public CElementFixture
{
protected:
    // What was sent since the last call, and forget it.
    std::vector<CRecordingNetSystem::tSent> TakeSent() { return std::exchange(m_Net.m_Sent, {}); }
};

// A ped record of the other games: at (1, 2, 3) with heading 0, in the given vehicle state.
std::string PedRecord(int32_t vehicle, uint8_t seat, uint8_t state)
{
    return CRecordBytes()
        .I32(-1)
        .Vec(1, 2, 3)
        .Vec(0, 0, 0)
        .Vec(0, 0, 0)
        .F32(0)
        .F32(0)
        .F32(100)
        .U8(state)
        .I32(vehicle)
        .U8(seat)
        .U16(0)
        .U16(0)
        .U16(0)
        .U8(0)
        .F32(0)
        .U8(0)
        .U8(0);
}

// A player record adds the player's own fields.
std::string PlayerRecord(int32_t vehicle, uint8_t seat, uint8_t state)
{
    return PedRecord(vehicle, seat, state) + CRecordBytes().U16(0).Fill(48, 0).U32(0).U8(1).U16(4).Get();
}

struct tFactoryCase
{
    int32_t m_Type;
    eElementClass m_Class;
    uint16_t m_Flags;
    bool m_bPickupDistances;
};

TEST_F(ElementsTest, TheFactoryMakesEachTypeWithItsClassFlagsAndStreamDistances)
{
    m_Server.GetSettings().m_StreamInDistance = 111.0f;
    m_Server.GetSettings().m_StreamOutDistance = 222.0f;
    // Stand-ins that are only compared, never used.
    for (int index = 0; index < ELEMENT_CLASS_COUNT; ++index)
        m_Manager.SetScriptClass(
            static_cast<eElementClass>(index),
            reinterpret_cast<ReflectedClass*>(static_cast<uintptr_t>(0x1000 + 16 * index)));
    // The flag words: 0x0930 is what every net object starts with (find syncer, send sync, default
    // existence, networked); 0x0040 distance streaming, 0x0080 always exist for the syncer, 0x0400 only
    // sync while detached.
    const tFactoryCase cases[] = {
        {ELEMENT_PED, CLASS_PED, 0x0970, false},         {ELEMENT_PLAYER, CLASS_PLAYER, 0x09F0, false},
        {ELEMENT_VEHICLE, CLASS_VEHICLE, 0x0970, false}, {ELEMENT_TRAIN, CLASS_TRAIN, 0x09B0, false},
        {ELEMENT_OBJECT, CLASS_OBJECT, 0x0940, false},   {ELEMENT_BUILDING, CLASS_BUILDING, 0x0940, false},
        {ELEMENT_BLIP, CLASS_BLIP, 0x0D60, false},       {ELEMENT_PICKUP, CLASS_PICKUP, 0x0940, true},
        {ELEMENT_MARKER, CLASS_MARKER, 0x0940, false},
    };
    for (const tFactoryCase& test : cases)
    {
        SCOPED_TRACE(test.m_Type);
        Strong<CNetObject> element = Make<CNetObject>(static_cast<uint32_t>(test.m_Type));
        ASSERT_TRUE(element);
        EXPECT_EQ(element->GetType(), static_cast<uint32_t>(test.m_Type));
        EXPECT_EQ(element->GetReflectedClass(), m_Manager.GetScriptClass(test.m_Class));
        EXPECT_EQ(element->GetFlags(), test.m_Flags);
        EXPECT_EQ(element->GetId(), CNetObject::INVALID_NETWORK_ID);
        EXPECT_FALSE(element->IsRegistered());
        EXPECT_EQ(element->m_StreamInDistance, test.m_bPickupDistances ? 50.0f : 111.0f);
        EXPECT_EQ(element->m_StreamOutDistance, test.m_bPickupDistances ? 100.0f : 222.0f);
    }
    for (int32_t type : {0, 2, 6, 14, 32, 8192, 12345, -1})
        EXPECT_EQ(m_Manager.Create(type), nullptr) << type;
    for (int index = 0; index < ELEMENT_CLASS_COUNT; ++index)
        m_Manager.SetScriptClass(static_cast<eElementClass>(index), nullptr);
}

TEST_F(ElementsTest, NewElementsHaveTheirDefaults)
{
    Strong<CServerEntity> entity(new CServerEntity(&m_Manager));
    EXPECT_EQ(entity->GetType(), static_cast<uint32_t>(ELEMENT_ENTITY));
    EXPECT_EQ(entity->GetMatrix(), CMatrix4x4());
    EXPECT_EQ(entity->GetModelIndex(), -1);
    EXPECT_EQ(entity->GetInterior(), 0);
    EXPECT_EQ(entity->GetCreationType(), 0);
    EXPECT_EQ(entity->GetClientReference(), -1);

    Strong<CServerPed> ped = Make<CServerPed>(ELEMENT_PED);
    EXPECT_EQ(ped->GetHealth(), 100.0f);
    EXPECT_EQ(ped->GetArmour(), 0.0f);
    EXPECT_EQ(ped->GetVehicleId(), -1);
    EXPECT_EQ(ped->GetHeading(), 0.0f);
    EXPECT_EQ(ped->GetVehicleEnteringState(), VEHICLE_STATE_NONE);
    EXPECT_EQ(ped->GetOccupiedSeat(), -1);
    EXPECT_EQ(ped->GetPedType(), CServerPed::PEDTYPE_PLAYER1);
    EXPECT_FALSE(ped->IsWasted());

    Strong<CServerVehicle> vehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
    EXPECT_EQ(vehicle->GetHealth(), 1000.0f);
    EXPECT_EQ(vehicle->GetLockedStatus(), 1);
    EXPECT_FALSE(vehicle->IsLocked());
    EXPECT_FALSE(vehicle->GetEngine());
    EXPECT_FALSE(vehicle->IsRGBColourMode());
    for (size_t slot = 0; slot < CServerVehicle::COLOUR_COUNT; ++slot)
        EXPECT_EQ(vehicle->GetColour(slot), 0);
    for (size_t seat = 0; seat < CServerVehicle::SEAT_COUNT; ++seat)
        EXPECT_EQ(vehicle->GetOccupant(seat), nullptr);

    Strong<CServerTrain> train = Make<CServerTrain>(ELEMENT_TRAIN);
    EXPECT_TRUE(train->GetHeadlights());
    EXPECT_TRUE(train->GetTaillights());
    EXPECT_FALSE(train->IsDerailed());

    Strong<CServerBlip> blip = Make<CServerBlip>(ELEMENT_BLIP);
    CVector3D position(9, 9, 9);
    EXPECT_TRUE(blip->GetPosition(position));
    EXPECT_EQ(position, CVector3D());
    EXPECT_EQ(blip->GetBlipFlags(), 1);
    EXPECT_EQ(blip->GetSize(), 3);
    EXPECT_EQ(blip->GetIconOrColour(), 0x00FF00FFu);

    EXPECT_EQ(Make<CServerPickup>(ELEMENT_PICKUP)->GetPickupType(), 2);
    EXPECT_EQ(Make<CServerMarker>(ELEMENT_MARKER)->GetRadius(), 1.0f);
}

TEST_F(ElementsTest, AHeadingTurnsAboutZAndKeepsThePosition)
{
    Strong<CServerObject> object = Make<CServerObject>(ELEMENT_OBJECT);
    object->SetRotation(CVector3D(0.3f, 0.2f, 0.1f));
    object->SetPosition(CVector3D(1, 2, 3));
    object->SetHeading(PI / 2);
    const float expected[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(object->GetMatrix().m[row][column], expected[row][column], 1e-6f) << row << column;
    EXPECT_NEAR(object->GetHeading(), PI / 2, 1e-6f);

    // A ped keeps the heading itself, and its sync carries it.
    Strong<CServerPed> ped = Make<CServerPed>(ELEMENT_PED);
    ped->SetHeading(PI / 2);
    EXPECT_EQ(ped->GetHeading(), PI / 2);
    EXPECT_EQ(ped->GetCurrentHeading(), PI / 2);
    EXPECT_NEAR(ped->GetMatrix().m[0][1], 1.0f, 1e-6f);
    EXPECT_EQ(SyncData(ped.Get()).substr(40, 8), CRecordBytes().F32(PI / 2).F32(PI / 2).Get());
}

TEST_F(ElementsTest, RotationsComeBackAsTheyWereSet)
{
    const CVector3D rotations[] = {
        {0, 0, 0},           {0, 0, 1.0f},         {0, 0, -1.0f},       {0, 0, 3.1f},
        {0, 0, -3.1f},       {0, 0, 2.5f},         {0.5f, 0, 0},        {0, 0.5f, 0},
        {0.3f, -0.5f, 2.0f}, {-1.2f, 1.0f, -2.5f}, {3.0f, -1.4f, 0.1f}, {-2.9f, 0.7f, -3.0f},
    };
    Strong<CServerObject> object = Make<CServerObject>(ELEMENT_OBJECT);
    object->SetPosition(CVector3D(5, -6, 7));
    for (const CVector3D& rotation : rotations)
    {
        SCOPED_TRACE(testing::Message() << rotation.x << ", " << rotation.y << ", " << rotation.z);
        ASSERT_TRUE(object->SetRotation(rotation));
        CVector3D read;
        ASSERT_TRUE(object->GetRotation(read));
        EXPECT_NEAR(read.x, rotation.x, 1e-4f);
        EXPECT_NEAR(read.y, rotation.y, 1e-4f);
        EXPECT_NEAR(read.z, rotation.z, 1e-4f);
        CVector3D position;
        object->GetPosition(position);
        EXPECT_EQ(position, CVector3D(5, -6, 7));
        EXPECT_EQ(object->GetMatrix().m[3][3], 1.0f);
    }

    // About Z alone the rotation is the heading's.
    Strong<CServerObject> heading = Make<CServerObject>(ELEMENT_OBJECT);
    heading->SetPosition(CVector3D(5, -6, 7));
    heading->SetHeading(0.8f);
    object->SetRotation(CVector3D(0, 0, 0.8f));
    EXPECT_EQ(object->GetMatrix(), heading->GetMatrix());
    // X turns Y towards Z, Y turns Z towards X, and X applies before Y: the second row of X then Y is
    // (sin a sin b, cos a, sin a cos b), where Y then X would give (0, cos a, sin a).
    float a = 0.4f, b = -0.9f;
    object->SetRotation(CVector3D(a, b, 0));
    const float(&m)[4][4] = object->GetMatrix().m;
    EXPECT_NEAR(m[0][0], std::cos(b), 1e-6f);
    EXPECT_NEAR(m[0][1], 0.0f, 1e-6f);
    EXPECT_NEAR(m[0][2], -std::sin(b), 1e-6f);
    EXPECT_NEAR(m[1][0], std::sin(a) * std::sin(b), 1e-6f);
    EXPECT_NEAR(m[1][1], std::cos(a), 1e-6f);
    EXPECT_NEAR(m[1][2], std::sin(a) * std::cos(b), 1e-6f);
    // Straight up: the pitch is a right angle, not the arcsine of a rounded value above 1.
    object->SetRotation(CVector3D(0, PI / 2, 0));
    CVector3D up;
    object->GetRotation(up);
    EXPECT_NEAR(up.y, PI / 2, 1e-3f);
    EXPECT_FALSE(std::isnan(up.x) || std::isnan(up.y) || std::isnan(up.z));
}

struct tSetterCase
{
    const char* m_pszName;
    uint32_t m_ElementType;
    std::function<void(CNetObject*)> m_Set;
    uint32_t m_PacketType;
    // The payload for the element's id.
    std::function<std::string(int32_t)> m_Payload;
};

TEST_F(ElementsTest, SettersTellTheClientsThatHaveTheElementOnceItHasAnId)
{
    m_Manager.GetVehicleColours().FindDefinitions(400).push_back({{1, 2, 3, 4}});
    const tSetterCase cases[] = {
        {"model", ELEMENT_OBJECT,
         [](CNetObject* element) { static_cast<CServerEntity*>(element)->SetModelIndex(42); }, 105,
         [](int32_t id) { return CRecordBytes().I32(id).I32(42).Get(); }},
        {"vehicle model (new colours, no colour packet)", ELEMENT_VEHICLE,
         [](CNetObject* element) { static_cast<CServerVehicle*>(element)->SetModelIndex(400); }, 105,
         [](int32_t id) { return CRecordBytes().I32(id).I32(400).Get(); }},
        {"interior", ELEMENT_BUILDING,
         [](CNetObject* element) { static_cast<CServerEntity*>(element)->SetInterior(7); }, 150,
         [](int32_t id) { return CRecordBytes().I32(id).U8(7).Get(); }},
        {"weapon", ELEMENT_PED,
         [](CNetObject* element) { static_cast<CServerPed*>(element)->GiveWeapon(22, 300, true); }, 129,
         [](int32_t id) { return CRecordBytes().I32(id).I32(22).I32(300).U8(1).Get(); }},
        {"out of a vehicle", ELEMENT_PED,
         [](CNetObject* element)
         { static_cast<CServerPed*>(element)->SetVehicleEnteringState(nullptr, 4, VEHICLE_STATE_EXITING); },
         101, [](int32_t id) { return CRecordBytes().I32(id).I32(-1).U8(0).U8(4).Get(); }},
        {"player position", ELEMENT_PLAYER,
         [](CNetObject* element) { element->SetPosition(CVector3D(1.5f, -2, 3)); }, 180,
         [](int32_t id) { return CRecordBytes().I32(id).Vec(1.5f, -2, 3).Get(); }},
        {"fix", ELEMENT_VEHICLE, [](CNetObject* element) { static_cast<CServerVehicle*>(element)->Fix(); },
         118, [](int32_t id) { return CRecordBytes().I32(id).Get(); }},
        {"lock", ELEMENT_VEHICLE,
         [](CNetObject* element)
         { static_cast<CServerVehicle*>(element)->SetDoorsLocked(CServerVehicle::LOCKED); },
         119, [](int32_t id) { return CRecordBytes().I32(id).U8(2).Get(); }},
        {"engine", ELEMENT_VEHICLE,
         [](CNetObject* element) { static_cast<CServerVehicle*>(element)->SetEngine(true); }, 120,
         [](int32_t id) { return CRecordBytes().I32(id).U8(1).Get(); }},
        {"colours", ELEMENT_VEHICLE,
         [](CNetObject* element) { static_cast<CServerVehicle*>(element)->SetColours(5, 6, 7, 8); }, 117,
         [](int32_t id) { return CRecordBytes().I32(id).U8(0).U8(5).U8(6).U8(7).U8(8).Get(); }},
        {"RGB colours", ELEMENT_TRAIN,
         [](CNetObject* element)
         {
             static_cast<CServerVehicle*>(element)->SetRGBColours(0xFF010203, 2, 3,
                                                                  CServerVehicle::DEFAULT_RGB_COLOUR);
         },
         117,
         [](int32_t id)
         { return CRecordBytes().I32(id).U8(1).U32(0xFF010203).U32(2).U32(3).U32(0xFF000000).Get(); }},
    };
    CNetMachine* holder = AddClient(3);
    AddClient(4);
    for (const tSetterCase& test : cases)
    {
        SCOPED_TRACE(test.m_pszName);
        TakeSent();
        Strong<CNetObject> element = Make<CNetObject>(test.m_ElementType);
        test.m_Set(element.Get());
        EXPECT_TRUE(TakeSent().empty()) << "sent for an element without an id";

        Strong<CNetObject> placed = Place<CNetObject>(test.m_ElementType, {holder});
        test.m_Set(placed.Get());
        std::vector<CRecordingNetSystem::tSent> sent = TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].m_pPeer, PeerOf(3));
        EXPECT_EQ(sent[0].m_Type, test.m_PacketType);
        EXPECT_EQ(sent[0].m_Payload, test.m_Payload(placed->GetId()));
        m_Manager.DestroyObject(placed.Get(), true, false);
    }
}

TEST_F(ElementsTest, AVehicleSendsOnlyWhatChanged)
{
    CNetMachine* holder = AddClient(0);
    Strong<CServerVehicle> vehicle = Place<CServerVehicle>(ELEMENT_VEHICLE, {holder});
    TakeSent();
    vehicle->SetEngine(true);
    vehicle->SetEngine(true);
    vehicle->SetDoorsLocked(CServerVehicle::LOCKED);
    vehicle->SetDoorsLocked(CServerVehicle::LOCKED);
    EXPECT_TRUE(vehicle->IsLocked());
    vehicle->SetColours(0, 0, 0, 0);
    vehicle->SetColour(2, 0);
    EXPECT_EQ(m_Net.Payloads(120, PeerOf(0)).size(), 1u);
    EXPECT_EQ(m_Net.Payloads(119, PeerOf(0)).size(), 1u);
    EXPECT_TRUE(m_Net.Payloads(117, PeerOf(0)).empty()) << "the colours it already has";
    vehicle->SetDoorsLocked(CServerVehicle::UNLOCKED);
    EXPECT_FALSE(vehicle->IsLocked());

    // One index leaves RGB mode on, and the RGB colours go out again.
    TakeSent();
    vehicle->SetRGBColours(0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF000000);
    vehicle->SetRGBColours(0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF000000);
    vehicle->SetColour(0, 5);
    EXPECT_TRUE(vehicle->IsRGBColourMode());
    EXPECT_EQ(vehicle->GetColour(0), 5);
    std::string rgb = CRecordBytes()
                          .I32(vehicle->GetId())
                          .U8(1)
                          .U32(0xFF0000FF)
                          .U32(0xFF00FF00)
                          .U32(0xFFFF0000)
                          .U32(0xFF000000)
                          .Get();
    EXPECT_EQ(m_Net.Payloads(117, PeerOf(0)), (std::vector<std::string>{rgb, rgb}));
    // The same indices in the other mode are a change.
    vehicle->SetColours(5, 0, 0, 0);
    EXPECT_FALSE(vehicle->IsRGBColourMode());
    EXPECT_EQ(m_Net.Payloads(117, PeerOf(0)).size(), 3u);
}

TEST_F(ElementsTest, ANewModelPicksOneOfItsColourCombinations)
{
    CVehicleColours::Definitions& definitions = m_Manager.GetVehicleColours().FindDefinitions(400);
    definitions.push_back({{1, 2, 3, 4}});
    definitions.push_back({{5, 6, 7, 8}});
    std::set<int> picked;
    for (unsigned seed = 1; seed <= 32; ++seed)
    {
        srand(seed);
        Strong<CServerVehicle> vehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
        vehicle->SetRGBColours(1, 1, 1, 1);
        vehicle->SetModelIndex(400);
        EXPECT_FALSE(vehicle->IsRGBColourMode());
        int first = vehicle->GetColour(0);
        ASSERT_TRUE(first == 1 || first == 5) << first;
        for (size_t slot = 0; slot < CServerVehicle::COLOUR_COUNT; ++slot)
            EXPECT_EQ(vehicle->GetColour(slot), first + static_cast<int>(slot));
        picked.insert(first);
    }
    EXPECT_EQ(picked.size(), 2u) << "both combinations are picked over many seeds";

    // A model without any keeps the colours it has.
    Strong<CServerVehicle> vehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
    vehicle->SetColours(9, 9, 9, 9);
    vehicle->SetModelIndex(401);
    EXPECT_EQ(vehicle->GetModelIndex(), 401);
    EXPECT_EQ(vehicle->GetColour(0), 9);
}

TEST_F(ElementsTest, APedTakesItsSeatThroughItsSync)
{
    Strong<CServerVehicle> vehicle = Place<CServerVehicle>(ELEMENT_VEHICLE);
    Strong<CServerObject> object = Place<CServerObject>(ELEMENT_OBJECT);
    Strong<CServerPed> driver = Place<CServerPed>(ELEMENT_PED);
    Strong<CServerPed> other = Place<CServerPed>(ELEMENT_PED);
    int32_t id = vehicle->GetId();

    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, driver.Get(), PedRecord(id, 0, VEHICLE_STATE_INSIDE)));
    EXPECT_EQ(vehicle->GetOccupant(0), driver.Get());
    EXPECT_EQ(driver->GetVehicle(), vehicle.Get());
    EXPECT_EQ(driver->GetOccupiedSeat(), 0);

    // A seat past the last, and an id that names no vehicle, bind nothing.
    std::string objectBefore = CreateData(object.Get()) + SyncData(object.Get());
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, other.Get(), PedRecord(id, 9, VEHICLE_STATE_INSIDE)));
    EXPECT_EQ(other->GetSeat(), 9);
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, other.Get(),
                         PedRecord(object->GetId(), 1, VEHICLE_STATE_INSIDE)));
    EXPECT_EQ(CreateData(object.Get()) + SyncData(object.Get()), objectBefore);
    EXPECT_EQ(other->GetVehicle(), nullptr) << "not a vehicle";
    for (size_t seat = 0; seat < CServerVehicle::SEAT_COUNT; ++seat)
        EXPECT_EQ(vehicle->GetOccupant(seat), seat == 0 ? driver.Get() : nullptr) << seat;
    EXPECT_EQ(vehicle->GetOccupant(9), nullptr);

    // An entering ped sits nowhere yet, though its seat is set.
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, other.Get(), PedRecord(id, 1, VEHICLE_STATE_ENTERING)));
    EXPECT_TRUE(other->IsEnteringVehicle());
    EXPECT_EQ(other->GetOccupiedSeat(), -1);
    EXPECT_EQ(other->GetVehicle(), nullptr);
    // A ped that has moved on no longer counts.
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, driver.Get(), PedRecord(-1, 0, VEHICLE_STATE_NONE)));
    EXPECT_EQ(vehicle->GetOccupant(0), nullptr);
}

TEST_F(ElementsTest, AnEmptyVehicleIsNeverSentAsSync)
{
    CNetMachine* syncer = AddClient(0);
    CNetMachine* watcher = AddClient(1);
    Strong<CServerVehicle> vehicle = Place<CServerVehicle>(ELEMENT_VEHICLE, {syncer, watcher});
    vehicle->SetSyncer(syncer, false);
    EXPECT_FALSE(vehicle->CanSendSync());
    EXPECT_FALSE(vehicle->CanSendSync(watcher));
    TakeSent();
    m_Manager.SendSync(watcher, PRIORITY_LOW, PACKET_RELIABLE);
    EXPECT_TRUE(m_Net.Payloads(GAME_PACKET_SYNC, PeerOf(1)).empty());

    Strong<CServerPed> driver = Place<CServerPed>(ELEMENT_PED);
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, driver.Get(),
                         PedRecord(vehicle->GetId(), 0, VEHICLE_STATE_INSIDE)));
    EXPECT_TRUE(vehicle->CanSendSync());
    EXPECT_TRUE(vehicle->CanSendSync(watcher));
    EXPECT_FALSE(vehicle->CanSendSync(syncer)) << "the syncer is not sent its own";
    m_Manager.SendSync(watcher, PRIORITY_LOW, PACKET_RELIABLE);
    std::vector<std::string> sync = m_Net.Payloads(GAME_PACKET_SYNC, PeerOf(1));
    ASSERT_EQ(sync.size(), 1u);
    std::string record =
        CRecordBytes().U32(ELEMENT_VEHICLE).I32(vehicle->GetId()).Get() + SyncData(vehicle.Get());
    EXPECT_EQ(sync[0], CRecordBytes().U16(1).U16(static_cast<uint16_t>(record.size())).Get() + record);
}

TEST_F(ElementsTest, ADestroyedVehicleLetsPlayersAndScriptPedsOutAndTakesClientPedsWithIt)
{
    CNetMachine* client = AddClient(0);
    Strong<CResource> resource(new CResource(&m_Server.GetResourceMgr(), "demo"));
    Strong<CServerVehicle> vehicle = Place<CServerVehicle>(ELEMENT_VEHICLE, {client});
    Strong<CServerPed> clientPed = Place<CServerPed>(ELEMENT_PED, {client});
    Strong<CServerPlayer> player = Place<CServerPlayer>(ELEMENT_PLAYER, {client});
    Strong<CServerPed> scriptPed = Place<CServerPed>(ELEMENT_PED, {client});
    Strong<CServerPed> entering = Place<CServerPed>(ELEMENT_PED, {client});
    scriptPed->SetResource(resource.Get());
    clientPed->SetVehicleEnteringState(vehicle.Get(), 0, VEHICLE_STATE_INSIDE);
    player->SetVehicleEnteringState(vehicle.Get(), 1, VEHICLE_STATE_INSIDE);
    scriptPed->SetVehicleEnteringState(vehicle.Get(), 2, VEHICLE_STATE_INSIDE);
    entering->SetVehicleEnteringState(vehicle.Get(), 3, VEHICLE_STATE_ENTERING);
    int32_t vehicleId = vehicle->GetId(), clientPedId = clientPed->GetId();
    TakeSent();

    ASSERT_TRUE(m_Manager.DestroyObject(vehicle.Get(), true, false));
    EXPECT_FALSE(clientPed->IsRegistered());
    EXPECT_EQ(m_Manager.GetObjectFromId(clientPedId), nullptr);
    EXPECT_EQ(m_Net.Payloads(GAME_PACKET_ELEMENTS_DELETED, nullptr),
              (std::vector<std::string>{CRecordBytes().U16(1).I32(vehicleId).Get(),
                                        CRecordBytes().U16(1).I32(clientPedId).Get()}));
    for (CServerPed* ped : {static_cast<CServerPed*>(player.Get()), scriptPed.Get()})
    {
        EXPECT_TRUE(ped->IsRegistered());
        EXPECT_EQ(ped->GetVehicleId(), -1);
        EXPECT_EQ(ped->GetVehicleEnteringState(), VEHICLE_STATE_NONE);
    }
    // The seat stays as it was; only the vehicle and the state change.
    EXPECT_EQ(m_Net.Payloads(GAME_PACKET_PED_VEHICLE_STATE, PeerOf(0)),
              (std::vector<std::string>{CRecordBytes().I32(player->GetId()).I32(-1).U8(1).U8(0).Get(),
                                        CRecordBytes().I32(scriptPed->GetId()).I32(-1).U8(2).U8(0).Get()}));
    EXPECT_EQ(entering->GetVehicleId(), vehicleId) << "a ped still getting in is not sitting in it";
    EXPECT_TRUE(entering->IsRegistered());
}

TEST_F(ElementsTest, APedInAVehicleExistsOnlyWhereTheVehicleIs)
{
    CNetMachine* withVehicle = AddClient(0);
    CNetMachine* without = AddClient(1);
    Strong<CServerVehicle> vehicle = Place<CServerVehicle>(ELEMENT_VEHICLE, {withVehicle});
    Strong<CServerPed> ped = Place<CServerPed>(ELEMENT_PED);
    EXPECT_TRUE(ped->CanExistForMachine(without));
    ped->SetVehicleEnteringState(vehicle.Get(), 0, VEHICLE_STATE_INSIDE);
    EXPECT_TRUE(ped->CanExistForMachine(withVehicle));
    EXPECT_FALSE(ped->CanExistForMachine(without));
    // An id that names nothing leaves the usual rule.
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, ped.Get(), PedRecord(999, 0, VEHICLE_STATE_INSIDE)));
    EXPECT_TRUE(ped->CanExistForMachine(without));
    ped->SetExistsFor(without, false);
    EXPECT_FALSE(ped->CanExistForMachine(without));
}

TEST_F(ElementsTest, PuttingAPedInAVehicleCreatesTheVehicleOnThePedsSyncerFirst)
{
    CNetMachine* client = AddClient(2);
    Strong<CServerPlayer> player = Place<CServerPlayer>(ELEMENT_PLAYER, {client});
    client->SetPlayer(player.Get());
    Strong<CServerVehicle> vehicle = Place<CServerVehicle>(ELEMENT_VEHICLE);
    vehicle->SetPosition(CVector3D(3, 0, 0));
    Strong<CServerPed> ped = Place<CServerPed>(ELEMENT_PED, {client});
    ped->SetSyncer(client, false);
    TakeSent();

    ped->SetVehicleEnteringState(vehicle.Get(), 1, VEHICLE_STATE_INSIDE);
    EXPECT_TRUE(vehicle->IsCreatedFor(client));
    std::vector<CRecordingNetSystem::tSent> sent = TakeSent();
    std::vector<uint32_t> types;
    for (const auto& packet : sent)
        types.push_back(packet.m_Type);
    ASSERT_EQ(types, (std::vector<uint32_t>{GAME_PACKET_ELEMENTS_CREATED, GAME_PACKET_PED_VEHICLE_STATE}));
    EXPECT_EQ(vehicle->GetSyncer(), client);
    EXPECT_EQ(sent[1].m_Payload, CRecordBytes().I32(ped->GetId()).I32(vehicle->GetId()).U8(1).U8(3).Get());
    EXPECT_EQ(ped->GetVehicle(), vehicle.Get());
    EXPECT_EQ(ped->GetOccupiedSeat(), 1);
}

struct tTakeOverCase
{
    const char* m_pszName;
    uint8_t m_Seat;
    uint8_t m_State;
    bool m_bForced;
    bool m_bTakesOver;
};

TEST_F(ElementsTest, TheDriversClientSimulatesTheVehicle)
{
    const tTakeOverCase cases[] = {
        {"driver", 0, VEHICLE_STATE_INSIDE, false, true},
        {"passenger", 1, VEHICLE_STATE_INSIDE, false, false},
        {"getting in", 0, VEHICLE_STATE_GETTING_IN, false, false},
        {"a syncer the script fixed", 0, VEHICLE_STATE_INSIDE, true, false},
    };
    CNetMachine* driverClient = AddClient(0);
    CNetMachine* vehicleClient = AddClient(1);
    for (const tTakeOverCase& test : cases)
    {
        SCOPED_TRACE(test.m_pszName);
        Strong<CServerVehicle> vehicle = Place<CServerVehicle>(ELEMENT_VEHICLE);
        vehicle->SetSyncer(vehicleClient, test.m_bForced);
        Strong<CServerPlayer> player = Place<CServerPlayer>(ELEMENT_PLAYER);
        player->SetSyncer(driverClient, false);
        ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, player.Get(),
                             PlayerRecord(vehicle->GetId(), test.m_Seat, test.m_State)));
        EXPECT_EQ(vehicle->GetSyncer(), test.m_bTakesOver ? driverClient : vehicleClient);
        m_Manager.DestroyObject(player.Get(), true, false);
        m_Manager.DestroyObject(vehicle.Get(), true, false);
    }
}

TEST_F(ElementsTest, ATrainLeavesItsTrackAndReturnsToIt)
{
    Strong<CServerTrain> train = Make<CServerTrain>(ELEMENT_TRAIN);
    CMatrix4x4 matrix;
    matrix.SetRotateZ(1.0f);
    matrix.m[3][0] = 50;
    float rows[16];
    memcpy(rows, matrix.GetElements(), sizeof(rows));
    // The lights and the train flag are not the syncer's to change: bit 1 alone says derailed.
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, train.Get(),
                         CRecordBytes().U8(0x03).Matrix(rows).Vec(1, 0, 0).Vec(0, 0, 0.5f)));
    EXPECT_TRUE(train->IsDerailed());
    EXPECT_EQ(train->GetMatrix(), matrix);
    EXPECT_EQ(train->GetVelocity(), CVector3D(1, 0, 0));
    EXPECT_TRUE(train->GetHeadlights());
    EXPECT_EQ(SyncData(train.Get()).substr(0, 1), CRecordBytes().U8(0x0E).Get());

    ASSERT_TRUE(
        ReadInto(&CNetObject::ReadSyncPacket, train.Get(), CRecordBytes().U8(0x0C).F32(44.5f).F32(-3)));
    EXPECT_FALSE(train->IsDerailed());
    EXPECT_EQ(train->GetTrackPosition(), 44.5f);
    EXPECT_EQ(train->GetSpeed(), -3.0f);
    EXPECT_EQ(train->GetMatrix(), matrix) << "the track record has no matrix";
    EXPECT_EQ(SyncData(train.Get()), CRecordBytes().U8(0x0C).F32(44.5f).F32(-3).Get());
}

TEST_F(ElementsTest, AnAttachedBlipIsWhereItsParentIs)
{
    Strong<CServerVehicle> vehicle = Place<CServerVehicle>(ELEMENT_VEHICLE);
    vehicle->SetPosition(CVector3D(10, 20, 30));
    Strong<CServerBlip> blip = Place<CServerBlip>(ELEMENT_BLIP);
    blip->SetPosition(CVector3D(1, 1, 1));
    ASSERT_TRUE(blip->SetParent(vehicle.Get()));

    CVector3D position;
    ASSERT_TRUE(blip->GetPosition(position));
    EXPECT_EQ(position, CVector3D(10, 20, 30));
    EXPECT_EQ(SyncData(blip.Get()), CRecordBytes().Vec(10, 20, 30).Get());
    EXPECT_EQ(CreateData(blip.Get()), CRecordBytes()
                                          .I32(-1)
                                          .I32(vehicle->GetId())
                                          .I32(0)
                                          .Str("")
                                          .U16(0)
                                          .Vec(10, 20, 30)
                                          .U8(1)
                                          .U8(3)
                                          .U32(0x00FF00FF)
                                          .Get());
    // A client's report does not move it.
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, blip.Get(), CRecordBytes().Vec(5, 5, 5)));
    blip->GetPosition(position);
    EXPECT_EQ(position, CVector3D(10, 20, 30));
    ASSERT_TRUE(blip->SetParent(nullptr));
    blip->GetPosition(position);
    EXPECT_EQ(position, CVector3D(1, 1, 1));
}

TEST_F(ElementsTest, ASpawnedPedRaisesOnPedSpawn)
{
    std::vector<CBaseObject*> spawned;
    Strong<CCallbackFunction> handler(new CCallbackFunction(
        [&](const CArgumentArray& arguments)
        {
            // The event comes first, then the ped.
            ASSERT_EQ(arguments.GetCount(), 2u);
            spawned.push_back(arguments.GetAt(1)->ToObject());
        }));
    m_Manager.GetEventHandlers()
        .GetEventType("OnPedSpawn")
        ->AddHandler(new CScriptEventHandler(handler.Get(), nullptr, nullptr));
    Strong<CServerPed> ped = Place<CServerPed>(ELEMENT_PED);
    ped->OnSpawned();
    EXPECT_EQ(spawned, (std::vector<CBaseObject*>{ped.Get()}));
}
} // namespace
