// The game's element classes as scripts reach them: members driven through native call frames exactly as
// a binding drives them (and once from a Lua script), on elements of a real game server whose transport
// records what each client is sent.
#include "../Scripting/NativeCallHarness.h"
#include "ElementFixture.h"

#include <Server/Elements/CServerBlip.h>
#include <Server/Elements/CServerObject.h>
#include <Server/Elements/CServerPlayer.h>
#include <Server/Elements/CServerTrain.h>

#include <Engine/CArgumentValue.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CScriptEnvironment.h>
#include <Engine/CScriptingVM.h>
#include <Engine/ReflectedNamespace.h>
#include <Multiplayer/GamePackets.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Zenthic3D
{
namespace
{
using ElementTest::CreateData;
using ElementTest::SyncData;

// One joined client that has every element the test places.
class ElementScriptClassesTest : public ElementTest::CElementFixture
{
protected:
    ElementScriptClassesTest() : m_Scripting(m_Manager.GetScripting()), m_pClient(AddClient(0)) {}

    // Registered and already created on the client, with nothing sent yet.
    template <class T> Strong<T> PlaceForClient(uint32_t type)
    {
        Strong<T> element = Place<T>(type, {m_pClient});
        m_Net.m_Sent.clear();
        return element;
    }

    // Everything sent since the last check, by packet type.
    std::vector<uint32_t> SentTypes() const
    {
        std::vector<uint32_t> types;
        for (const ElementTest::CRecordingNetSystem::tSent& sent : m_Net.m_Sent)
            types.push_back(sent.m_Type);
        return types;
    }
    // The records of one type sent to the client, decoded; clears the recording.
    template <class R> std::vector<R> Sent()
    {
        std::vector<R> records;
        for (const std::string& payload : m_Net.Payloads(R::TYPE, PeerOf(0)))
        {
            Strong<CMemoryStream> stream(new CMemoryStream(payload.data(), payload.size()));
            R record;
            EXPECT_TRUE(record.Read(stream.Get()));
            records.push_back(record);
        }
        EXPECT_TRUE(m_Net.Payloads(R::TYPE, nullptr).empty()) << "packet " << R::TYPE << " was broadcast";
        m_Net.m_Sent.clear();
        return records;
    }

    CallOutcome Get(const char* path, CBaseObject* receiver)
    {
        return GetProperty(m_Scripting, path, receiver);
    }
    CallOutcome Set(const char* path, const CArgumentArray& value, CBaseObject* receiver)
    {
        return SetProperty(m_Scripting, path, value, receiver);
    }
    CallOutcome Call(const char* path, const CArgumentArray& arguments, CBaseObject* receiver)
    {
        return CallNative(m_Scripting, path, arguments, receiver);
    }

    const ReflectedNamespace* GameNamespace() const
    {
        for (const auto& child : m_Scripting.m_Global.GetNamespaces())
        {
            if (child->GetName() == "gta")
                return child.get();
        }
        return nullptr;
    }

    CScripting& m_Scripting;
    CNetMachine* m_pClient;
};

CArgument* Matrix(const CMatrix4x4& matrix)
{
    return new CArgumentMatrix4x4(matrix);
}

CArgument* Vector(float x, float y, float z)
{
    return new CArgumentVector3D(CVector3D(x, y, z));
}

std::string ClassName(const ReflectedClass* reflectedClass)
{
    return reflectedClass ? reflectedClass->GetName() : "none";
}

TEST_F(ElementScriptClassesTest, TheClassesFormTheTreeAndEachElementTypeCarriesItsClass)
{
    const ReflectedNamespace* game = GameNamespace();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetAlternateName(), "game");

    const std::pair<const char*, const char*> tree[] = {
        {"World", "none"},           {"Entity", "Element"},   {"Physical", "Entity"}, {"Ped", "Physical"},
        {"Player", "Ped"},           {"Vehicle", "Physical"}, {"Train", "Vehicle"},   {"Blip", "Element"},
        {"Object", "Physical"},      {"Building", "Entity"},  {"Pickup", "Element"},  {"Marker", "Element"},
        {"CarGenerator", "Element"},
    };
    ASSERT_EQ(game->GetClasses().size(), std::size(tree));
    for (size_t index = 0; index < std::size(tree); ++index)
    {
        const ReflectedClass* reflectedClass = game->GetClasses()[index].get();
        EXPECT_EQ(reflectedClass->GetName(), tree[index].first);
        EXPECT_EQ(ClassName(reflectedClass->GetParent()), tree[index].second) << tree[index].first;
        EXPECT_EQ(m_Manager.GetScriptClass(static_cast<eElementClass>(index)), reflectedClass);
    }
    EXPECT_EQ(m_Manager.GetScriptClass(CLASS_ENTITY)->GetParent(), m_Manager.GetElementClass());

    const std::pair<uint32_t, const char*> types[] = {
        {ELEMENT_PED, "Ped"},     {ELEMENT_PLAYER, "Player"}, {ELEMENT_VEHICLE, "Vehicle"},
        {ELEMENT_TRAIN, "Train"}, {ELEMENT_OBJECT, "Object"}, {ELEMENT_BUILDING, "Building"},
        {ELEMENT_BLIP, "Blip"},   {ELEMENT_PICKUP, "Pickup"}, {ELEMENT_MARKER, "Marker"},
    };
    for (const auto& [type, name] : types)
    {
        Strong<CNetObject> element(m_Manager.Create(static_cast<int32_t>(type)));
        EXPECT_EQ(ClassName(element->GetReflectedClass()), name) << type;
    }
}

TEST_F(ElementScriptClassesTest, EachClassHasItsMembersAndOnlyTheWritableOnesHaveSetters)
{
    struct tClassMembers
    {
        const char* m_pszClass;
        // Writable properties end in '=' here.
        std::vector<std::string> m_Properties;
        // Name and mask.
        std::vector<std::string> m_Methods;
    };
    const tClassMembers expected[] = {
        {"World", {}, {}},
        {"Entity", {"modelIndex=", "interior=", "matrix=", "heading="}, {}},
        {"Physical", {"velocity=", "turnVelocity="}, {}},
        {"Ped",
         {"skin=", "vehicle", "seat", "health", "armour", "weapon", "weaponAmmunition",
          "weaponClipAmmunition", "weaponState", "isEnteringVehicle", "isExitingVehicle"},
         {"warpIntoVehicle txi", "giveWeapon tii|b"}},
        {"Player", {}, {}},
        {"Vehicle",
         {"locked=", "lockedStatus=", "engine=", "colour1=", "colour2=", "colour3=", "colour4=",
          "strongGrip="},
         {"setColours tii|ii", "setRGBColours tii|ii", "randomiseColours t", "fix t", "getOccupant ti",
          "getOccupants t"}},
        {"Train", {"track=", "trackPosition=", "speed=", "derailed=", "headlights=", "taillights="}, {}},
        {"Blip", {}, {}},
        {"Object", {}, {}},
        {"Building", {}, {}},
        {"Pickup", {}, {}},
        {"Marker", {}, {}},
        {"CarGenerator", {}, {}},
    };
    const ReflectedNamespace* game = GameNamespace();
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(game->GetClasses().size(), std::size(expected));
    for (size_t index = 0; index < std::size(expected); ++index)
    {
        const ReflectedClass* reflectedClass = game->GetClasses()[index].get();
        std::vector<std::string> properties, methods;
        for (const auto& property : reflectedClass->GetProperties())
            properties.push_back(property->m_Name + (property->m_Setter.GetCallback() ? "=" : ""));
        for (const auto& method : reflectedClass->GetFunctions())
            methods.push_back(method->m_Function.GetName() + " " + method->m_Function.GetMask());
        EXPECT_EQ(properties, expected[index].m_Properties) << expected[index].m_pszClass;
        EXPECT_EQ(methods, expected[index].m_Methods) << expected[index].m_pszClass;
    }
}

TEST_F(ElementScriptClassesTest, MembersRefuseReceiversOfOtherClassesAndAcceptDerivedOnes)
{
    Strong<CServerPed> ped = PlaceForClient<CServerPed>(ELEMENT_PED);
    Strong<CServerPlayer> player = PlaceForClient<CServerPlayer>(ELEMENT_PLAYER);
    Strong<CServerVehicle> vehicle = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    Strong<CServerTrain> train = PlaceForClient<CServerTrain>(ELEMENT_TRAIN);
    Strong<CServerObject> object = PlaceForClient<CServerObject>(ELEMENT_OBJECT);
    Strong<CNetObject> building = PlaceForClient<CNetObject>(ELEMENT_BUILDING);
    Strong<CServerBlip> blip = PlaceForClient<CServerBlip>(ELEMENT_BLIP);

    enum eAccess
    {
        GET,
        SET,
        CALL
    };
    struct tCase
    {
        const char* m_pszPath;
        eAccess m_Access;
        CBaseObject* m_pReceiver;
        // Empty: the call succeeds.
        const char* m_pszError;
    };
    const tCase cases[] = {
        {"Vehicle:fix", CALL, ped.Get(), "Vehicle expected for 'this'"},
        {"Vehicle:locked", GET, player.Get(), "Vehicle expected for 'this'"},
        {"Vehicle:lockedStatus", SET, ped.Get(), "Vehicle expected for 'this'"},
        {"Vehicle:getOccupants", CALL, object.Get(), "Vehicle expected for 'this'"},
        {"Train:track", GET, vehicle.Get(), "Train expected for 'this'"},
        {"Ped:warpIntoVehicle", CALL, vehicle.Get(), "Ped expected for 'this'"},
        {"Ped:skin", GET, object.Get(), "Ped expected for 'this'"},
        {"Physical:velocity", GET, building.Get(), "Physical expected for 'this'"},
        {"Entity:modelIndex", SET, blip.Get(), "Entity expected for 'this'"},
        {"Entity:matrix", GET, nullptr, "'this' is null"},
        // A train answers to the members of every class above its own, a player to a ped's.
        {"Vehicle:lockedStatus", SET, train.Get(), ""},
        {"Vehicle:getOccupants", CALL, train.Get(), ""},
        {"Physical:turnVelocity", GET, train.Get(), ""},
        {"Entity:interior", GET, train.Get(), ""},
        {"Element:id", GET, train.Get(), ""},
        {"Ped:skin", GET, player.Get(), ""},
        {"Entity:heading", GET, object.Get(), ""},
    };
    for (const tCase& test : cases)
    {
        CallOutcome outcome;
        // Values every setter and method here accepts; only the receiver decides.
        if (test.m_Access == GET)
            outcome = Get(test.m_pszPath, test.m_pReceiver);
        else if (test.m_Access == SET)
            outcome = Set(test.m_pszPath, Args(3), test.m_pReceiver);
        else
            outcome =
                Call(test.m_pszPath, Args(static_cast<CBaseObject*>(vehicle.Get()), 0), test.m_pReceiver);
        std::string receiver = test.m_pReceiver ? ClassName(test.m_pReceiver->GetReflectedClass()) : "null";
        EXPECT_EQ(outcome.m_bSuccess, !*test.m_pszError) << test.m_pszPath << " on " << receiver;
        EXPECT_EQ(outcome.m_Error, test.m_pszError) << test.m_pszPath << " on " << receiver;
    }
    EXPECT_EQ(train->GetLockedStatus(), 3);
    EXPECT_EQ(ped->GetVehicleEnteringState(), VEHICLE_STATE_NONE);
    EXPECT_EQ(blip->IsType(ELEMENT_ENTITY), false);
}

TEST_F(ElementScriptClassesTest, ADestroyedElementsHandleReachesNothing)
{
    Strong<CServerVehicle> vehicle = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    Strong<CServerPed> ped = PlaceForClient<CServerPed>(ELEMENT_PED);
    Strong<CServerPed> gone = PlaceForClient<CServerPed>(ELEMENT_PED);
    ASSERT_TRUE(m_Manager.DestroyObject(vehicle.Get(), true, false));
    ASSERT_TRUE(m_Manager.DestroyObject(gone.Get(), true, false));
    m_Net.m_Sent.clear();

    const char* destroyed = "the element has been destroyed";
    EXPECT_EQ(Call("Vehicle:fix", Args(), vehicle.Get()).m_Error, destroyed);
    EXPECT_EQ(Get("Vehicle:locked", vehicle.Get()).m_Error, destroyed);
    EXPECT_EQ(Set("Entity:matrix", Args(Matrix(CMatrix4x4())), gone.Get()).m_Error, destroyed);
    EXPECT_EQ(Get("Ped:seat", gone.Get()).m_Error, destroyed);
    // As an argument too: the living ped stays where it was.
    EXPECT_EQ(
        Call("Ped:warpIntoVehicle", Args(static_cast<CBaseObject*>(vehicle.Get()), 0), ped.Get()).m_Error,
        destroyed);
    EXPECT_EQ(ped->GetVehicleEnteringState(), VEHICLE_STATE_NONE);
    EXPECT_EQ(ped->GetVehicleId(), CNetObject::INVALID_NETWORK_ID);
    EXPECT_TRUE(SentTypes().empty());
}

TEST_F(ElementScriptClassesTest, SettersRefuseValuesOfTheWrongKind)
{
    Strong<CServerTrain> train = PlaceForClient<CServerTrain>(ELEMENT_TRAIN);
    Strong<CServerPed> ped = PlaceForClient<CServerPed>(ELEMENT_PED);
    struct tCase
    {
        const char* m_pszPath;
        CBaseObject* m_pReceiver;
        CArgumentArray m_Value;
        const char* m_pszError;
    };
    tCase cases[] = {
        {"Entity:modelIndex", train.Get(), Args("big"), "Expected integer for argument 1"},
        {"Entity:matrix", train.Get(), Args(Vector(1, 2, 3)), "Expected Matrix4x4 for argument 1"},
        {"Entity:heading", train.Get(), Args("north"), "Expected number for argument 1"},
        {"Physical:velocity", train.Get(), Args(1.5f), "Expected Vector3D for argument 1"},
        {"Vehicle:locked", train.Get(), Args(1), "Expected boolean for argument 1"},
        {"Vehicle:colour2", train.Get(), Args(nullptr), "Expected integer for argument 1"},
        {"Vehicle:engine", train.Get(), Args(), "Expected boolean for argument 1"},
        {"Train:derailed", train.Get(), Args("yes"), "Expected boolean for argument 1"},
        {"Train:speed", train.Get(), Args(true), "Expected number for argument 1"},
        {"Ped:skin", ped.Get(), Args(Vector(0, 0, 0)), "Expected integer for argument 1"},
    };
    std::string before = CreateData(train.Get());
    for (tCase& test : cases)
    {
        CallOutcome outcome = Set(test.m_pszPath, test.m_Value, test.m_pReceiver);
        EXPECT_FALSE(outcome.m_bSuccess) << test.m_pszPath;
        EXPECT_EQ(outcome.m_Error, test.m_pszError) << test.m_pszPath;
    }
    EXPECT_EQ(CreateData(train.Get()), before);
    EXPECT_EQ(ped->GetModelIndex(), -1);
    EXPECT_TRUE(SentTypes().empty());
}

TEST_F(ElementScriptClassesTest, TheLockStatusIsTakenAsAByteAndUnknownStatesAreRefused)
{
    Strong<CServerVehicle> vehicle = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    struct tCase
    {
        int64_t m_Value;
        // -1: refused.
        int32_t m_Stored;
    };
    const tCase cases[] = {{7, -1}, {263, -1}, {-1, -1}, {0, 0}, {6, 6}, {258, 2}, {3, 3}};
    for (const tCase& test : cases)
    {
        vehicle->SetDoorsLocked(CServerVehicle::UNLOCKED);
        m_Net.m_Sent.clear();
        CallOutcome outcome = Set("Vehicle:lockedStatus", Args(test.m_Value), vehicle.Get());
        std::vector<tVehicleLocked> sent = Sent<tVehicleLocked>();
        if (test.m_Stored < 0)
        {
            EXPECT_EQ(outcome.m_Error, "invalid vehicle lock status") << test.m_Value;
            EXPECT_EQ(vehicle->GetLockedStatus(), CServerVehicle::UNLOCKED) << test.m_Value;
            EXPECT_TRUE(sent.empty()) << test.m_Value;
            continue;
        }
        EXPECT_TRUE(outcome.m_bSuccess) << test.m_Value << ": " << outcome.m_Error;
        EXPECT_EQ(Get("Vehicle:lockedStatus", vehicle.Get()).m_Result, "i:" + std::to_string(test.m_Stored));
        ASSERT_EQ(sent.size(), 1u) << test.m_Value;
        EXPECT_EQ(sent[0].m_NetworkId, vehicle->GetId());
        EXPECT_EQ(sent[0].m_Value, test.m_Stored);
    }
}

TEST_F(ElementScriptClassesTest, LockedStoresTwoOrOneAndReadsTrueAboveOne)
{
    Strong<CServerVehicle> vehicle = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    EXPECT_EQ(Get("Vehicle:locked", vehicle.Get()).m_Result, "b:false");

    EXPECT_TRUE(Set("Vehicle:locked", Args(true), vehicle.Get()).m_bSuccess);
    EXPECT_EQ(vehicle->GetLockedStatus(), CServerVehicle::LOCKED);
    EXPECT_EQ(Get("Vehicle:locked", vehicle.Get()).m_Result, "b:true");
    std::vector<tVehicleLocked> sent = Sent<tVehicleLocked>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_Value, CServerVehicle::LOCKED);
    // Already locked: the clients know.
    EXPECT_TRUE(Set("Vehicle:locked", Args(true), vehicle.Get()).m_bSuccess);
    EXPECT_TRUE(SentTypes().empty());

    EXPECT_TRUE(Set("Vehicle:locked", Args(false), vehicle.Get()).m_bSuccess);
    EXPECT_EQ(vehicle->GetLockedStatus(), CServerVehicle::UNLOCKED);
    sent = Sent<tVehicleLocked>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_Value, CServerVehicle::UNLOCKED);

    for (int32_t status = 0; status <= CServerVehicle::MAX_LOCKED_STATUS; ++status)
    {
        vehicle->SetDoorsLocked(status);
        EXPECT_EQ(Get("Vehicle:locked", vehicle.Get()).m_Result, status > 1 ? "b:true" : "b:false") << status;
    }
}

TEST_F(ElementScriptClassesTest, OneColourIndexIsSentOnlyWhenItChangesAndKeepsTheMode)
{
    Strong<CServerVehicle> vehicle = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    EXPECT_TRUE(Set("Vehicle:colour1", Args(0), vehicle.Get()).m_bSuccess);
    EXPECT_TRUE(SentTypes().empty());

    EXPECT_TRUE(Set("Vehicle:colour1", Args(5), vehicle.Get()).m_bSuccess);
    // A byte: 300 keeps its low 8 bits.
    EXPECT_TRUE(Set("Vehicle:colour3", Args(300), vehicle.Get()).m_bSuccess);
    std::vector<tVehicleColours> sent = Sent<tVehicleColours>();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].m_NetworkId, vehicle->GetId());
    EXPECT_FALSE(sent[0].m_bRGB);
    EXPECT_EQ(sent[0].m_Colours, (std::array<uint8_t, 4>{5, 0, 0, 0}));
    EXPECT_EQ(sent[1].m_Colours, (std::array<uint8_t, 4>{5, 0, 44, 0}));
    EXPECT_EQ(Get("Vehicle:colour1", vehicle.Get()).m_Result, "i:5");
    EXPECT_EQ(Get("Vehicle:colour3", vehicle.Get()).m_Result, "i:44");
    EXPECT_EQ(Get("Vehicle:colour4", vehicle.Get()).m_Result, "i:0");

    // In RGB mode an index changes only the palette: the RGB colours go out again.
    vehicle->SetRGBColours(0xFF112233, 0xFF445566, 0xFF000000, 0xFF000000);
    m_Net.m_Sent.clear();
    EXPECT_TRUE(Set("Vehicle:colour2", Args(9), vehicle.Get()).m_bSuccess);
    sent = Sent<tVehicleColours>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].m_bRGB);
    EXPECT_EQ(sent[0].m_RGBColours,
              (std::array<uint32_t, 4>{0xFF112233, 0xFF445566, 0xFF000000, 0xFF000000}));
    EXPECT_TRUE(vehicle->IsRGBColourMode());
    EXPECT_EQ(vehicle->GetColour(1), 9);
}

TEST_F(ElementScriptClassesTest, ColourMethodsFillTheirDefaultsAndSkipAnUnchangedRequest)
{
    Strong<CServerVehicle> vehicle = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    struct tCase
    {
        const char* m_pszMethod;
        CArgumentArray m_Arguments;
        // Empty: nothing is sent.
        std::vector<tVehicleColours> m_Sent;
    };
    auto palette = [](std::array<uint8_t, 4> colours)
    {
        tVehicleColours record;
        record.m_Colours = colours;
        return std::vector<tVehicleColours>{record};
    };
    auto rgb = [](std::array<uint32_t, 4> colours)
    {
        tVehicleColours record;
        record.m_bRGB = true;
        record.m_RGBColours = colours;
        return std::vector<tVehicleColours>{record};
    };
    // In order: each case starts from the state the one before left.
    tCase cases[] = {
        {"Vehicle:setColours", Args(1, 2), palette({1, 2, 0, 0})},
        {"Vehicle:setColours", Args(1, 2, 0, 0), {}},
        {"Vehicle:setColours", Args(1, 2, 259), palette({1, 2, 3, 0})},
        {"Vehicle:setRGBColours", Args(int64_t{0xFF112233}, -1),
         rgb({0xFF112233, 0xFFFFFFFF, 0xFF000000, 0xFF000000})},
        {"Vehicle:setRGBColours",
         Args(int64_t{0xFF112233}, -1, int64_t{0xFF000000}, int64_t{0xFF000000}),
         {}},
        {"Vehicle:setRGBColours", Args(int64_t{0xFF112233}, -1, 7),
         rgb({0xFF112233, 0xFFFFFFFF, 7, 0xFF000000})},
        // The same indices as before, but the mode changes back.
        {"Vehicle:setColours", Args(1, 2, 3, 0), palette({1, 2, 3, 0})},
    };
    for (tCase& test : cases)
    {
        CallOutcome outcome = Call(test.m_pszMethod, test.m_Arguments, vehicle.Get());
        EXPECT_TRUE(outcome.m_bSuccess) << test.m_pszMethod << ": " << outcome.m_Error;
        std::vector<tVehicleColours> sent = Sent<tVehicleColours>();
        ASSERT_EQ(sent.size(), test.m_Sent.size()) << test.m_pszMethod;
        if (sent.empty())
            continue;
        EXPECT_EQ(sent[0].m_bRGB, test.m_Sent[0].m_bRGB) << test.m_pszMethod;
        if (sent[0].m_bRGB)
            EXPECT_EQ(sent[0].m_RGBColours, test.m_Sent[0].m_RGBColours) << test.m_pszMethod;
        else
            EXPECT_EQ(sent[0].m_Colours, test.m_Sent[0].m_Colours) << test.m_pszMethod;
    }

    EXPECT_EQ(Call("Vehicle:setColours", Args(1), vehicle.Get()).m_Error, "Expected integer for argument 2");
    EXPECT_EQ(Call("Vehicle:setRGBColours", Args(1, 2, "red"), vehicle.Get()).m_Error,
              "Expected integer for argument 3");
    EXPECT_TRUE(SentTypes().empty());
}

TEST_F(ElementScriptClassesTest, SettersOfClientStateSendTheirPacketOnce)
{
    Strong<CServerVehicle> vehicle = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    Strong<CServerObject> object = PlaceForClient<CServerObject>(ELEMENT_OBJECT);
    Strong<CServerPed> ped = PlaceForClient<CServerPed>(ELEMENT_PED);

    EXPECT_TRUE(Set("Entity:modelIndex", Args(1337), object.Get()).m_bSuccess);
    std::vector<tEntityModel> models = Sent<tEntityModel>();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].m_NetworkId, object->GetId());
    EXPECT_EQ(models[0].m_Model, 1337);
    EXPECT_EQ(Get("Entity:modelIndex", object.Get()).m_Result, "i:1337");

    EXPECT_TRUE(Set("Ped:skin", Args(7), ped.Get()).m_bSuccess);
    models = Sent<tEntityModel>();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].m_NetworkId, ped->GetId());
    EXPECT_EQ(models[0].m_Model, 7);
    EXPECT_EQ(Get("Ped:skin", ped.Get()).m_Result, "i:7");
    EXPECT_EQ(Get("Entity:modelIndex", ped.Get()).m_Result, "i:7");

    // A vehicle's model brings one of its colour combinations, but no colour packet.
    m_Manager.GetVehicleColours().FindDefinitions(400).push_back({{7, 8, 9, 10}});
    vehicle->SetRGBColours(1, 2, 3, 4);
    m_Net.m_Sent.clear();
    EXPECT_TRUE(Set("Entity:modelIndex", Args(400), vehicle.Get()).m_bSuccess);
    EXPECT_EQ(SentTypes(), std::vector<uint32_t>{GAME_PACKET_ENTITY_MODEL});
    m_Net.m_Sent.clear();
    EXPECT_FALSE(vehicle->IsRGBColourMode());
    EXPECT_EQ(Get("Vehicle:colour4", vehicle.Get()).m_Result, "i:10");
    // Randomising always tells the clients, even when the pick is the colours the vehicle has.
    vehicle->SetRGBColours(1, 2, 3, 4);
    m_Net.m_Sent.clear();
    EXPECT_TRUE(Call("Vehicle:randomiseColours", Args(), vehicle.Get()).m_bSuccess);
    EXPECT_TRUE(Call("Vehicle:randomiseColours", Args(), vehicle.Get()).m_bSuccess);
    std::vector<tVehicleColours> colours = Sent<tVehicleColours>();
    ASSERT_EQ(colours.size(), 2u);
    for (const tVehicleColours& sent : colours)
    {
        EXPECT_FALSE(sent.m_bRGB);
        EXPECT_EQ(sent.m_Colours, (std::array<uint8_t, 4>{7, 8, 9, 10}));
    }

    EXPECT_TRUE(Set("Entity:interior", Args(300), vehicle.Get()).m_bSuccess);
    std::vector<tEntityInterior> interiors = Sent<tEntityInterior>();
    ASSERT_EQ(interiors.size(), 1u);
    EXPECT_EQ(interiors[0].m_NetworkId, vehicle->GetId());
    EXPECT_EQ(interiors[0].m_Value, 44);
    EXPECT_EQ(Get("Entity:interior", vehicle.Get()).m_Result, "i:44");

    EXPECT_TRUE(Set("Vehicle:engine", Args(true), vehicle.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Vehicle:engine", Args(true), vehicle.Get()).m_bSuccess);
    std::vector<tVehicleEngine> engines = Sent<tVehicleEngine>();
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0].m_Value, 1);
    EXPECT_EQ(Get("Vehicle:engine", vehicle.Get()).m_Result, "b:true");

    EXPECT_TRUE(Call("Vehicle:fix", Args(), vehicle.Get()).m_bSuccess);
    std::vector<tVehicleFixed> fixes = Sent<tVehicleFixed>();
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].m_NetworkId, vehicle->GetId());
}

TEST_F(ElementScriptClassesTest, GiveWeaponMakesItCurrentOnlyWhenAsked)
{
    Strong<CServerPed> ped = PlaceForClient<CServerPed>(ELEMENT_PED);
    EXPECT_TRUE(Call("Ped:giveWeapon", Args(31, 200), ped.Get()).m_bSuccess);
    EXPECT_EQ(Get("Ped:weapon", ped.Get()).m_Result, "i:0");
    EXPECT_TRUE(Call("Ped:giveWeapon", Args(24, 50, true), ped.Get()).m_bSuccess);
    EXPECT_EQ(Get("Ped:weapon", ped.Get()).m_Result, "i:24");
    EXPECT_EQ(Get("Ped:weaponAmmunition", ped.Get()).m_Result, "i:50");
    std::vector<tWeaponGiven> sent = Sent<tWeaponGiven>();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].m_PedId, ped->GetId());
    EXPECT_EQ(sent[0].m_Weapon, 31);
    EXPECT_EQ(sent[0].m_Ammunition, 200);
    EXPECT_FALSE(sent[0].m_bMakeCurrent);
    EXPECT_TRUE(sent[1].m_bMakeCurrent);

    EXPECT_EQ(Call("Ped:giveWeapon", Args(24), ped.Get()).m_Error, "Expected integer for argument 2");
    EXPECT_EQ(Call("Ped:giveWeapon", Args(24, 1, "yes"), ped.Get()).m_Error,
              "Expected boolean for argument 3");
    EXPECT_TRUE(SentTypes().empty());
}

TEST_F(ElementScriptClassesTest, WorldStateOfTheServersCopyChangesWithoutAPacketAndTravelsInTheSync)
{
    Strong<CServerObject> object = PlaceForClient<CServerObject>(ELEMENT_OBJECT);
    Strong<CServerPed> ped = PlaceForClient<CServerPed>(ELEMENT_PED);
    Strong<CServerTrain> train = PlaceForClient<CServerTrain>(ELEMENT_TRAIN);

    float elements[16];
    for (int index = 0; index < 16; ++index)
        elements[index] = static_cast<float>(index) + 0.5f;
    CMatrix4x4 matrix(elements);
    EXPECT_TRUE(Set("Entity:matrix", Args(Matrix(matrix)), object.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Physical:velocity", Args(Vector(1, 2, 3)), object.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Physical:turnVelocity", Args(Vector(-1, 0, 0.25f)), object.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Entity:heading", Args(1.5f), ped.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Vehicle:strongGrip", Args(true), train.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Train:track", Args(258), train.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Train:trackPosition", Args(12.5), train.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Train:speed", Args(3), train.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Train:derailed", Args(true), train.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Train:headlights", Args(false), train.Get()).m_bSuccess);
    EXPECT_TRUE(Set("Train:taillights", Args(false), train.Get()).m_bSuccess);
    EXPECT_TRUE(SentTypes().empty());

    CallOutcome read = Get("Entity:matrix", object.Get());
    CMatrix4x4 readMatrix;
    ASSERT_TRUE(read.m_pResult && read.m_pResult->IsMatrix4x4());
    ASSERT_TRUE(read.m_pResult->ToMatrix4x4(readMatrix));
    EXPECT_EQ(readMatrix, matrix);
    EXPECT_EQ(Get("Physical:velocity", object.Get()).m_Result, "v3:(1,2,3)");
    EXPECT_EQ(Get("Physical:turnVelocity", object.Get()).m_Result, "v3:(-1,0,0.25)");
    // An object's sync: matrix, velocity, turn velocity.
    float velocities[6] = {1, 2, 3, -1, 0, 0.25f};
    std::string expected(reinterpret_cast<const char*>(elements), sizeof(elements));
    expected.append(reinterpret_cast<const char*>(velocities), sizeof(velocities));
    EXPECT_EQ(SyncData(object.Get()), expected);

    EXPECT_EQ(Get("Entity:heading", ped.Get()).m_Result, "f:1.5");
    EXPECT_FLOAT_EQ(ped->GetMatrix().m[0][1], std::sin(1.5f));
    EXPECT_EQ(Get("Vehicle:strongGrip", train.Get()).m_Result, "b:true");
    EXPECT_EQ(Get("Train:track", train.Get()).m_Result, "i:2");
    EXPECT_EQ(Get("Train:trackPosition", train.Get()).m_Result, "f:12.5");
    EXPECT_EQ(Get("Train:speed", train.Get()).m_Result, "f:3");
    EXPECT_EQ(Get("Train:derailed", train.Get()).m_Result, "b:true");
    EXPECT_EQ(Get("Train:headlights", train.Get()).m_Result, "b:false");
    EXPECT_EQ(Get("Train:taillights", train.Get()).m_Result, "b:false");
    // The train's create data ends in its flags (derailed only) and the track.
    std::string create = CreateData(train.Get());
    EXPECT_EQ(create.substr(create.size() - 2), std::string("\x02\x02", 2));
}

TEST_F(ElementScriptClassesTest, APedHasASeatAndAVehicleOnlyWhileInside)
{
    Strong<CServerVehicle> vehicle = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    Strong<CServerPed> ped = PlaceForClient<CServerPed>(ELEMENT_PED);
    struct tCase
    {
        eVehicleEnteringState m_State;
        const char* m_pszSeat;
        const char* m_pszVehicle;
        bool m_bEntering;
        bool m_bExiting;
    };
    const tCase cases[] = {
        {VEHICLE_STATE_NONE, "i:-1", "nil", false, false},
        {VEHICLE_STATE_ENTERING, "i:-1", "nil", true, false},
        {VEHICLE_STATE_GETTING_IN, "i:-1", "nil", true, false},
        {VEHICLE_STATE_INSIDE, "i:4", "o:Vehicle", false, false},
        {VEHICLE_STATE_EXITING, "i:-1", "nil", false, true},
    };
    for (const tCase& test : cases)
    {
        // The seat field is 4 in every state.
        ped->SetVehicleEnteringState(vehicle.Get(), 4, test.m_State);
        EXPECT_EQ(Get("Ped:seat", ped.Get()).m_Result, test.m_pszSeat) << test.m_State;
        CallOutcome inside = Get("Ped:vehicle", ped.Get());
        EXPECT_EQ(inside.m_Result, test.m_pszVehicle) << test.m_State;
        if (test.m_State == VEHICLE_STATE_INSIDE)
        {
            EXPECT_EQ(ResultObject(inside), vehicle.Get());
        }
        EXPECT_EQ(Get("Ped:isEnteringVehicle", ped.Get()).m_Result, test.m_bEntering ? "b:true" : "b:false")
            << test.m_State;
        EXPECT_EQ(Get("Ped:isExitingVehicle", ped.Get()).m_Result, test.m_bExiting ? "b:true" : "b:false")
            << test.m_State;
    }
    EXPECT_EQ(Get("Ped:health", ped.Get()).m_Result, "f:100");
    EXPECT_EQ(Get("Ped:armour", ped.Get()).m_Result, "f:0");
}

TEST_F(ElementScriptClassesTest, WarpIntoVehicleSeatsThePedAndNullTakesItOut)
{
    Strong<CServerTrain> train = PlaceForClient<CServerTrain>(ELEMENT_TRAIN);
    Strong<CServerPlayer> player = PlaceForClient<CServerPlayer>(ELEMENT_PLAYER);

    // The seat is a byte.
    EXPECT_TRUE(Call("Ped:warpIntoVehicle", Args(static_cast<CBaseObject*>(train.Get()), 258), player.Get())
                    .m_bSuccess);
    std::vector<tPedVehicleState> sent = Sent<tPedVehicleState>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_PedId, player->GetId());
    EXPECT_EQ(sent[0].m_VehicleId, train->GetId());
    EXPECT_EQ(sent[0].m_Seat, 2);
    EXPECT_EQ(sent[0].m_State, VEHICLE_STATE_INSIDE);
    EXPECT_EQ(Get("Ped:seat", player.Get()).m_Result, "i:2");
    EXPECT_EQ(ResultObject(Get("Ped:vehicle", player.Get())), train.Get());

    EXPECT_TRUE(Call("Ped:warpIntoVehicle", Args(nullptr, 0), player.Get()).m_bSuccess);
    sent = Sent<tPedVehicleState>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_PedId, player->GetId());
    EXPECT_EQ(sent[0].m_VehicleId, CNetObject::INVALID_NETWORK_ID);
    EXPECT_EQ(sent[0].m_State, VEHICLE_STATE_NONE);
    EXPECT_EQ(player->GetVehicleEnteringState(), VEHICLE_STATE_NONE);
    EXPECT_EQ(Get("Ped:seat", player.Get()).m_Result, "i:-1");
    EXPECT_EQ(Get("Ped:vehicle", player.Get()).m_Result, "nil");

    Strong<CServerBlip> blip = PlaceForClient<CServerBlip>(ELEMENT_BLIP);
    EXPECT_EQ(
        Call("Ped:warpIntoVehicle", Args(static_cast<CBaseObject*>(blip.Get()), 0), player.Get()).m_Error,
        "Expected Vehicle for argument 1");
    EXPECT_EQ(Call("Ped:warpIntoVehicle", Args(static_cast<CBaseObject*>(train.Get())), player.Get()).m_Error,
              "Expected integer for argument 2");
    EXPECT_EQ(player->GetVehicleEnteringState(), VEHICLE_STATE_NONE);
    EXPECT_TRUE(SentTypes().empty());
}

TEST_F(ElementScriptClassesTest, OccupantsAreThePedsBoundToTheirSeatsInSeatOrder)
{
    Strong<CServerVehicle> vehicle = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    EXPECT_EQ(Call("Vehicle:getOccupants", Args(), vehicle.Get()).m_Result, "a[]");
    EXPECT_EQ(Call("Vehicle:getOccupant", Args(0), vehicle.Get()).m_Result, "nil");

    Strong<CServerPed> passenger = PlaceForClient<CServerPed>(ELEMENT_PED);
    Strong<CServerPlayer> driver = PlaceForClient<CServerPlayer>(ELEMENT_PLAYER);
    Strong<CServerPed> walker = PlaceForClient<CServerPed>(ELEMENT_PED);
    // Peds take their seats through their sync; here they are put there directly.
    for (auto [ped, seat] :
         {std::pair<CServerPed*, uint8_t>{passenger.Get(), 3}, {driver.Get(), 0}, {walker.Get(), 8}})
    {
        ped->SetVehicleEnteringState(vehicle.Get(), seat, VEHICLE_STATE_INSIDE);
        vehicle->SetOccupant(seat, ped);
    }
    // The walker has got out since.
    walker->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);

    CallOutcome all = Call("Vehicle:getOccupants", Args(), vehicle.Get());
    ASSERT_EQ(all.m_Result, "a[o:Player,o:Ped]");
    auto* occupants = static_cast<CArgumentArray*>(all.m_pResult.Get());
    EXPECT_EQ(occupants->GetAt(0)->ToObject(), driver.Get());
    EXPECT_EQ(occupants->GetAt(1)->ToObject(), passenger.Get());

    EXPECT_EQ(ResultObject(Call("Vehicle:getOccupant", Args(3), vehicle.Get())), passenger.Get());
    EXPECT_EQ(ResultObject(Call("Vehicle:getOccupant", Args(0), vehicle.Get())), driver.Get());
    for (int32_t seat : {1, 8, 9, -1, 256})
        EXPECT_EQ(Call("Vehicle:getOccupant", Args(seat), vehicle.Get()).m_Result, "nil") << seat;
    EXPECT_EQ(Call("Vehicle:getOccupant", Args(), vehicle.Get()).m_Error, "Expected integer for argument 1");
}

// The lines a Lua script reports, each its values in the Describe notation.
bool Report(CNativeState* state, int argumentCount, void* userData)
{
    std::string line;
    for (int index = 0; index < argumentCount; ++index)
        line += (index ? " " : "") + Describe(state->GetArgument(index));
    static_cast<std::vector<std::string>*>(userData)->push_back(line);
    return true;
}

TEST_F(ElementScriptClassesTest, ALuaScriptReachesTheMembersThroughTheClassTree)
{
    Strong<CServerTrain> train = PlaceForClient<CServerTrain>(ELEMENT_TRAIN);
    Strong<CServerPed> ped = PlaceForClient<CServerPed>(ELEMENT_PED);
    Strong<CServerVehicle> gone = PlaceForClient<CServerVehicle>(ELEMENT_VEHICLE);
    std::vector<std::string> reports;
    m_Scripting.m_Global.RegisterFunction("report", "*", Report, &reports);
    CScriptingVM* lua = m_Scripting.GetVM("Lua");
    ASSERT_TRUE(lua && lua->DefineClasses());
    CScriptEnvironment* environment = lua->CreateEnvironment("test");
    std::string code = "local train, ped, gone = getElementFromId(" + std::to_string(train->GetId()) +
                       "), getElementFromId(" + std::to_string(ped->GetId()) + "), getElementFromId(" +
                       std::to_string(gone->GetId()) + ")\n" + R"(
destroyElement(gone)
report(gta.Vehicle == game.Vehicle)
train.lockedStatus = 3
train.track = 4
report(train.lockedStatus, train.locked, train.track, train.id)
report(pcall(function() train.lockedStatus = 7 end))
report(train.lockedStatus)
local matrix = train.matrix
train.heading = 1
train.matrix = matrix
report(train.heading)
report(ped.fix, pcall(function() return ped:fix() end))
report(pcall(gta.Vehicle.fix, ped))
ped:warpIntoVehicle(train, 1)
report(ped.seat, ped.vehicle == train)
ped:warpIntoVehicle(nil, 0)
report(ped.seat, ped.vehicle, #train:getOccupants())
report(pcall(function() return gone.locked end))
)";
    Strong<CMemoryStream> stream(new CMemoryStream(code.data(), code.size()));
    EXPECT_TRUE(environment->DoFile(stream.Get(), "test.lua"));
    environment->Destroy();

    const std::vector<std::string> expected = {
        "b:true",
        "i:3 b:true i:4 i:" + std::to_string(train->GetId()),
        "b:false s:test.lua:8: invalid vehicle lock status",
        "i:3",
        // The matrix went out and came back whole: the heading of before.
        "d:0",
        "nil b:false s:test.lua:14: attempt to call a nil value (method 'fix')",
        "b:false s:Vehicle expected for 'this'",
        "i:1 b:true",
        "i:-1 nil i:0",
        "b:false s:test.lua:20: the element has been destroyed",
    };
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(train->GetLockedStatus(), 3);
}

} // namespace
} // namespace Zenthic3D
