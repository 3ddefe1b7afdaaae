// The create and sync data of every element type, byte for byte against records written out by hand; each
// record read back into a new element gives the same fields and the same bytes, and every record cut short
// is refused without changing the element.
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

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

#include <algorithm>
#include <functional>

using namespace ElementTest;

namespace
{
constexpr float MATRIX[16] = {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f,
                              4.5f, 5.0f, 5.5f, 6.0f, 6.5f, 7.0f, 7.5f, 1.0f};

const CMatrix4x4& TestMatrix()
{
    static const CMatrix4x4 matrix(MATRIX);
    return matrix;
}

class ElementRecordsTest : public CElementFixture
{
protected:
    // Every shorter copy of `record` from `from` bytes on is refused and leaves the element's record as a
    // new element's.
    void ExpectCutsRefused(uint32_t type, bool (CNetObject::*read)(Stream*),
                           bool (CNetObject::*write)(Stream*), const std::string& record, size_t from)
    {
        std::string untouched = Written(write, Make<CNetObject>(type).Get());
        for (size_t length = from; length < record.size(); ++length)
        {
            Strong<CNetObject> element = Make<CNetObject>(type);
            EXPECT_FALSE(ReadInto(read, element.Get(), record.substr(0, length))) << "cut to " << length;
            EXPECT_EQ(Written(write, element.Get()), untouched) << "cut to " << length;
        }
    }
};

struct tCreateCase
{
    const char* m_pszName;
    uint32_t m_Type;
    // Sets the fields through the element's setters before it is registered.
    std::function<void(CNetObject*)> m_Set;
    // The element's own part, after the generic create data.
    std::string m_Own;
    // The fields of a new element that read the record.
    std::function<void(CNetObject*)> m_Check;
};

TEST_F(ElementRecordsTest, CreateDataOfEveryElementType)
{
    // One colour combination, so that a vehicle's new model gets exactly these indices.
    m_Manager.GetVehicleColours().FindDefinitions(400).push_back({{1, 2, 3, 4}});
    const tCreateCase cases[] = {
        {"object", ELEMENT_OBJECT,
         [](CNetObject* element)
         {
             auto* object = static_cast<CServerObject*>(element);
             object->SetModelIndex(1337);
             object->SetInterior(3);
             object->SetCreationType(VEHICLETYPE_TRAFFIC);
         },
         CRecordBytes().I32(1337).U8(3).U8(1),
         [](CNetObject* element)
         {
             auto* object = static_cast<CServerObject*>(element);
             EXPECT_EQ(object->GetModelIndex(), 1337);
             EXPECT_EQ(object->GetInterior(), 3);
             EXPECT_EQ(object->GetCreationType(), VEHICLETYPE_TRAFFIC);
         }},
        {"building", ELEMENT_BUILDING,
         [](CNetObject* element) { static_cast<CServerBuilding*>(element)->SetModelIndex(0x01020304); },
         CRecordBytes().I32(0x01020304).U8(0).U8(0),
         [](CNetObject* element)
         { EXPECT_EQ(static_cast<CServerBuilding*>(element)->GetModelIndex(), 0x01020304); }},
        {"ped", ELEMENT_PED,
         [](CNetObject* element)
         {
             auto* ped = static_cast<CServerPed*>(element);
             ped->SetModelIndex(7);
             ped->SetInterior(2);
             ped->SetPedType(CServerPed::PEDTYPE_SPECIAL);
         },
         CRecordBytes().I32(7).U8(2).U8(0).I32(21),
         [](CNetObject* element)
         {
             auto* ped = static_cast<CServerPed*>(element);
             EXPECT_EQ(ped->GetModelIndex(), 7);
             EXPECT_EQ(ped->GetInterior(), 2);
             EXPECT_EQ(ped->GetPedType(), CServerPed::PEDTYPE_SPECIAL);
         }},
        {"player", ELEMENT_PLAYER, [](CNetObject*) {}, CRecordBytes().I32(-1).U8(0).U8(0).I32(0),
         [](CNetObject* element) { EXPECT_EQ(static_cast<CServerPed*>(element)->GetPedType(), 0); }},
        {"vehicle in palette colours", ELEMENT_VEHICLE,
         [](CNetObject* element)
         {
             auto* vehicle = static_cast<CServerVehicle*>(element);
             vehicle->SetModelIndex(400);
             vehicle->SetStrongGrip(true);
             vehicle->SetEngine(true);
             vehicle->SetDoorsLocked(CServerVehicle::LOCKED);
         },
         CRecordBytes().I32(400).U8(0).U8(0).U32(0x5).U8(2).U8(1).U8(2).U8(3).U8(4),
         [](CNetObject* element)
         {
             auto* vehicle = static_cast<CServerVehicle*>(element);
             EXPECT_EQ(vehicle->GetModelIndex(), 400);
             EXPECT_TRUE(vehicle->GetStrongGrip());
             EXPECT_TRUE(vehicle->GetEngine());
             EXPECT_EQ(vehicle->GetLockedStatus(), CServerVehicle::LOCKED);
             EXPECT_FALSE(vehicle->IsRGBColourMode());
             EXPECT_EQ(vehicle->GetColour(3), 4);
         }},
        {"vehicle in RGB colours", ELEMENT_VEHICLE,
         [](CNetObject* element) {
             static_cast<CServerVehicle*>(element)->SetRGBColours(0xFF112233, 0x80445566, 0xFF000000,
                                                                  0x01020304);
         },
         CRecordBytes()
             .I32(-1)
             .U8(0)
             .U8(0)
             .U32(0x2)
             .U8(1)
             .U32(0xFF112233)
             .U32(0x80445566)
             .U32(0xFF000000)
             .U32(0x01020304),
         [](CNetObject* element)
         {
             auto* vehicle = static_cast<CServerVehicle*>(element);
             EXPECT_TRUE(vehicle->IsRGBColourMode());
             EXPECT_EQ(vehicle->GetRGBColour(1), 0x80445566u);
             EXPECT_FALSE(vehicle->GetEngine());
         }},
        {"train", ELEMENT_TRAIN,
         [](CNetObject* element)
         {
             auto* train = static_cast<CServerTrain*>(element);
             train->SetTrack(3);
             train->SetDerailed(true);
             train->SetHeadlights(false);
         },
         CRecordBytes().I32(-1).U8(0).U8(0).U32(0).U8(1).U8(0).U8(0).U8(0).U8(0).U8(0x0A).U8(3),
         [](CNetObject* element)
         {
             auto* train = static_cast<CServerTrain*>(element);
             EXPECT_EQ(train->GetTrack(), 3);
             EXPECT_TRUE(train->IsDerailed());
             EXPECT_FALSE(train->GetHeadlights());
             EXPECT_TRUE(train->GetTaillights());
         }},
        {"blip", ELEMENT_BLIP,
         [](CNetObject* element)
         {
             auto* blip = static_cast<CServerBlip*>(element);
             blip->SetPosition(CVector3D(1.0f, -2.0f, 3.5f));
             blip->SetBlipFlags(1 | CServerBlip::FLAG_ICON);
             blip->SetSize(2);
             blip->SetIconOrColour(41);
         },
         CRecordBytes().Vec(1.0f, -2.0f, 3.5f).U8(5).U8(2).U32(41),
         [](CNetObject* element)
         {
             auto* blip = static_cast<CServerBlip*>(element);
             CVector3D position;
             EXPECT_TRUE(blip->GetPosition(position));
             EXPECT_EQ(position, CVector3D(1.0f, -2.0f, 3.5f));
             EXPECT_EQ(blip->GetBlipFlags(), 5);
             EXPECT_EQ(blip->GetIconOrColour(), 41u);
         }},
        {"pickup", ELEMENT_PICKUP,
         [](CNetObject* element)
         {
             auto* pickup = static_cast<CServerPickup*>(element);
             pickup->SetPosition(CVector3D(4.0f, 5.0f, 6.0f));
             pickup->SetModel(1240);
             pickup->SetPickupType(3);
             pickup->SetPickupValue(250);
         },
         CRecordBytes().Vec(4.0f, 5.0f, 6.0f).I32(1240).U8(3).U32(250),
         [](CNetObject* element)
         {
             auto* pickup = static_cast<CServerPickup*>(element);
             EXPECT_EQ(pickup->GetModel(), 1240);
             EXPECT_EQ(pickup->GetPickupType(), 3);
             EXPECT_EQ(pickup->GetPickupValue(), 250u);
         }},
        {"marker", ELEMENT_MARKER,
         [](CNetObject* element)
         {
             auto* marker = static_cast<CServerMarker*>(element);
             marker->SetPosition(CVector3D(0.0f, 0.0f, -1.0f));
             marker->SetRadius(3.0f);
         },
         CRecordBytes().Vec(0.0f, 0.0f, -1.0f).F32(3.0f),
         [](CNetObject* element) { EXPECT_EQ(static_cast<CServerMarker*>(element)->GetRadius(), 3.0f); }},
    };
    const std::string generic = CRecordBytes().PlainCreate();
    for (const tCreateCase& test : cases)
    {
        SCOPED_TRACE(test.m_pszName);
        const std::string expected = generic + test.m_Own;
        Strong<CNetObject> element = Make<CNetObject>(test.m_Type);
        test.m_Set(element.Get());
        EXPECT_EQ(CreateData(element.Get()), expected);

        Strong<CNetObject> read = Make<CNetObject>(test.m_Type);
        int64_t rest = -1;
        ASSERT_TRUE(ReadInto(&CNetObject::ReadCreatePacket, read.Get(), expected, &rest));
        EXPECT_EQ(rest, 0);
        test.m_Check(read.Get());
        EXPECT_EQ(CreateData(read.Get()), expected);

        ExpectCutsRefused(test.m_Type, &CNetObject::ReadCreatePacket, &CNetObject::WriteCreatePacket,
                          expected, generic.size());
    }
    EXPECT_TRUE(m_Net.m_Sent.empty()) << "setters of elements without an id send nothing";
}

struct tSyncCase
{
    const char* m_pszName;
    uint32_t m_Type;
    bool m_bGameIV;
    std::string m_Record;
    std::function<void(CNetObject*)> m_Check;
};

// The ped record up to the weapon: state word 7, position (10, 20, 30), the ped vector, velocity (1, 2, 3),
// current heading 0.5, heading 0.75, health 80, inside vehicle 77 (which does not exist) in seat 2,
// weapon 22.
CRecordBytes PedFront()
{
    return CRecordBytes()
        .I32(7)
        .Vec(10.0f, 20.0f, 30.0f)
        .Vec(0.25f, 0.5f, 0.75f)
        .Vec(1.0f, 2.0f, 3.0f)
        .F32(0.5f)
        .F32(0.75f)
        .F32(80.0f)
        .U8(3)
        .I32(77)
        .U8(2)
        .U16(22);
}

// The other games' ped fields after the weapon: ammunition 100, clip 30, weapon state 1, armour 50,
// ped flags 9.
CRecordBytes PedWeapons(CRecordBytes bytes)
{
    return bytes.U16(100).U16(30).U8(1).F32(50.0f).U8(9);
}

void CheckPedFront(CNetObject* element)
{
    auto* ped = static_cast<CServerPed*>(element);
    EXPECT_EQ(ped->GetCurrentHeading(), 0.5f);
    EXPECT_EQ(ped->GetHeading(), 0.75f);
    EXPECT_EQ(ped->GetHealth(), 80.0f);
    EXPECT_EQ(ped->GetVehicleEnteringState(), VEHICLE_STATE_INSIDE);
    EXPECT_EQ(ped->GetVehicleId(), 77);
    EXPECT_EQ(ped->GetSeat(), 2);
    EXPECT_EQ(ped->GetWeapon(), 22);
    EXPECT_EQ(ped->GetVelocity(), CVector3D(1.0f, 2.0f, 3.0f));
    // The matrix is rebuilt from the current heading at the reported position.
    CMatrix4x4 expected;
    expected.SetRotateZ(0.5f);
    expected.m[3][0] = 10.0f;
    expected.m[3][1] = 20.0f;
    expected.m[3][2] = 30.0f;
    EXPECT_EQ(ped->GetMatrix(), expected);
}

void CheckPedWeapons(CNetObject* element)
{
    auto* ped = static_cast<CServerPed*>(element);
    EXPECT_EQ(ped->GetWeaponAmmunition(), 100);
    EXPECT_EQ(ped->GetWeaponClipAmmunition(), 30);
    EXPECT_EQ(ped->GetWeaponState(), 1);
    EXPECT_EQ(ped->GetArmour(), 50.0f);
}

TEST_F(ElementRecordsTest, SyncDataOfEveryElementType)
{
    CRecordBytes physical = CRecordBytes().Matrix(MATRIX).Vec(1.0f, 2.0f, 3.0f).Vec(-4.0f, 5.0f, -6.0f);
    const tSyncCase cases[] = {
        {"building", ELEMENT_BUILDING, false, CRecordBytes().Matrix(MATRIX),
         [](CNetObject* element)
         { EXPECT_EQ(static_cast<CServerBuilding*>(element)->GetMatrix(), TestMatrix()); }},
        {"object", ELEMENT_OBJECT, false, physical,
         [](CNetObject* element)
         {
             auto* object = static_cast<CServerObject*>(element);
             EXPECT_EQ(object->GetMatrix(), TestMatrix());
             EXPECT_EQ(object->GetVelocity(), CVector3D(1.0f, 2.0f, 3.0f));
             EXPECT_EQ(object->GetTurnVelocity(), CVector3D(-4.0f, 5.0f, -6.0f));
         }},
        {"ped without its block", ELEMENT_PED, false, PedWeapons(PedFront()).U8(0),
         [](CNetObject* element)
         {
             CheckPedFront(element);
             CheckPedWeapons(element);
             EXPECT_EQ(static_cast<CServerPed*>(element)->GetPedExtensionLength(), 0u);
         }},
        {"ped with its block", ELEMENT_PED, false,
         PedWeapons(PedFront()).U8(1).U16(3).U8('a').U8('b').U8('c'),
         [](CNetObject* element)
         {
             CheckPedWeapons(element);
             EXPECT_EQ(static_cast<CServerPed*>(element)->GetPedExtensionLength(), 3u);
         }},
        {"GTA IV ped with the entity's block", ELEMENT_PED, true, PedFront().U16(4).U32(0xA1B2C3D4),
         [](CNetObject* element)
         {
             auto* ped = static_cast<CServerPed*>(element);
             CheckPedFront(element);
             EXPECT_EQ(ped->GetExtensionLength(), 4u);
             // The other games' fields are not in the record.
             EXPECT_EQ(ped->GetArmour(), 0.0f);
             EXPECT_EQ(ped->GetWeaponAmmunition(), 0);
         }},
        {"GTA IV ped without a block", ELEMENT_PED, true, PedFront().U16(0),
         [](CNetObject* element) { EXPECT_EQ(static_cast<CServerPed*>(element)->GetExtensionLength(), 0u); }},
        {"player", ELEMENT_PLAYER, false,
         PedWeapons(PedFront()).U8(0).U16(0x1234).Fill(48, 0xAB).U32(0xDEADBEEF).U8(0).U16(9),
         [](CNetObject* element)
         {
             CheckPedFront(element);
             CheckPedWeapons(element);
         }},
        {"GTA IV player", ELEMENT_PLAYER, true, PedFront().U16(0), CheckPedFront},
        {"vehicle", ELEMENT_VEHICLE, false,
         CRecordBytes(physical)
             .U32(1)
             .F32(650.0f)
             .F32(0.1f)
             .F32(0.2f)
             .F32(0.3f)
             .U8(1)
             .U32(0xCAFEBABE)
             // Damage of kind 1: the word, then the lights.
             .U32(0x6C6F64E5)
             .U8(0x39)
             .U8(1)
             .F32(7.0f)
             .F32(8.0f),
         [](CNetObject* element)
         {
             auto* vehicle = static_cast<CServerVehicle*>(element);
             EXPECT_EQ(vehicle->GetMatrix(), TestMatrix());
             EXPECT_EQ(vehicle->GetHealth(), 650.0f);
             EXPECT_EQ(vehicle->GetDamage().m_Kind, 1);
         }},
        {"GTA IV vehicle", ELEMENT_VEHICLE, true,
         CRecordBytes(physical).U32(0).F32(1000.0f).F32(0.0f).F32(-1.0f).F32(2.0f),
         [](CNetObject* element) {
             EXPECT_EQ(static_cast<CServerVehicle*>(element)->GetTurnVelocity(),
                       CVector3D(-4.0f, 5.0f, -6.0f));
         }},
        {"train on its track", ELEMENT_TRAIN, false, CRecordBytes().U8(0x0C).F32(123.5f).F32(20.0f),
         [](CNetObject* element)
         {
             auto* train = static_cast<CServerTrain*>(element);
             EXPECT_FALSE(train->IsDerailed());
             EXPECT_EQ(train->GetTrackPosition(), 123.5f);
             EXPECT_EQ(train->GetSpeed(), 20.0f);
         }},
        {"derailed train", ELEMENT_TRAIN, false,
         CRecordBytes().U8(0x0E).Matrix(MATRIX).Vec(1, 2, 3).Vec(-4, 5, -6),
         [](CNetObject* element)
         {
             auto* train = static_cast<CServerTrain*>(element);
             EXPECT_TRUE(train->IsDerailed());
             EXPECT_EQ(train->GetMatrix(), TestMatrix());
         }},
        {"blip", ELEMENT_BLIP, false, CRecordBytes().Vec(-1.0f, 0.5f, 9.0f),
         [](CNetObject* element)
         {
             CVector3D position;
             element->GetPosition(position);
             EXPECT_EQ(position, CVector3D(-1.0f, 0.5f, 9.0f));
         }},
        {"pickup", ELEMENT_PICKUP, false, "", [](CNetObject*) {}},
        {"marker", ELEMENT_MARKER, false, "", [](CNetObject*) {}},
    };
    for (const tSyncCase& test : cases)
    {
        SCOPED_TRACE(test.m_pszName);
        SetGameIV(test.m_bGameIV);
        Strong<CNetObject> element = Make<CNetObject>(test.m_Type);
        int64_t rest = -1;
        ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, element.Get(), test.m_Record, &rest));
        EXPECT_EQ(rest, 0);
        test.m_Check(element.Get());
        EXPECT_EQ(SyncData(element.Get()), test.m_Record);

        ExpectCutsRefused(test.m_Type, &CNetObject::ReadSyncPacket, &CNetObject::WriteSyncPacket,
                          test.m_Record, 0);
    }
}

// What a new element sends before anything was reported: the defaults as they travel.
TEST_F(ElementRecordsTest, SyncDataOfNewElements)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Strong<CServerPed> ped = Make<CServerPed>(ELEMENT_PED);
    EXPECT_EQ(SyncData(ped.Get()), CRecordBytes()
                                       .I32(-1)
                                       .Vec(0, 0, 0)
                                       .Vec(0, 0, 0)
                                       .Vec(0, 0, 0)
                                       .F32(0)
                                       .F32(0)
                                       .F32(100.0f)
                                       .U8(0)
                                       .I32(-1)
                                       .U8(0)
                                       .U16(0)
                                       .U16(0)
                                       .U16(0)
                                       .U8(0)
                                       .F32(0)
                                       .U8(0)
                                       .U8(0)
                                       .Get());
    // The player's own fields: word 0, a zero block, value 0, the switch on and word 4.
    Strong<CServerPlayer> player = Make<CServerPlayer>(ELEMENT_PLAYER);
    EXPECT_EQ(SyncData(player.Get()),
              SyncData(ped.Get()) + CRecordBytes().U16(0).Fill(48, 0).U32(0).U8(1).U16(4).Get());
    Strong<CServerVehicle> vehicle = Make<CServerVehicle>(ELEMENT_VEHICLE);
    EXPECT_EQ(SyncData(vehicle.Get()), CRecordBytes()
                                           .Matrix(identity)
                                           .Vec(0, 0, 0)
                                           .Vec(0, 0, 0)
                                           .U32(0)
                                           .F32(1000.0f)
                                           .F32(0)
                                           .F32(0)
                                           .F32(0)
                                           .U8(0)
                                           .U32(0)
                                           .U8(0)
                                           .U8(0)
                                           .Get());
    Strong<CServerTrain> train = Make<CServerTrain>(ELEMENT_TRAIN);
    EXPECT_EQ(SyncData(train.Get()), CRecordBytes().U8(0x0C).F32(0).F32(0).Get());
}

TEST_F(ElementRecordsTest, AGTAIVBlockTooLongForThePedIsRememberedByItsLengthOnly)
{
    SetGameIV(true);
    Strong<CServerPed> ped = Make<CServerPed>(ELEMENT_PED);
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, ped.Get(), PedFront().U16(2).U8(0x11).U8(0x22)));
    // The bytes of a block longer than the ped keeps stay unread.
    std::string tooLong = PedFront().U16(2000).Fill(2000, 0x5A);
    int64_t rest = -1;
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, ped.Get(), tooLong, &rest));
    EXPECT_EQ(rest, 2000);
    EXPECT_EQ(ped->GetExtensionLength(), 2000u);
    EXPECT_EQ(SyncData(ped.Get()), PedFront().U16(0).Get());
    // The same for the other games' block: no block goes out.
    SetGameIV(false);
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, ped.Get(), PedWeapons(PedFront()).U8(1).U16(1025)));
    EXPECT_EQ(ped->GetPedExtensionLength(), 1025u);
    EXPECT_EQ(SyncData(ped.Get()), PedWeapons(PedFront()).U8(0).Get());
    // A block of exactly the size kept travels whole.
    std::string full = PedWeapons(PedFront()).U8(1).U16(1024).Fill(1024, 0x7E);
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, ped.Get(), full));
    EXPECT_EQ(SyncData(ped.Get()), full);
    // A record without the block leaves the ped without one.
    ASSERT_TRUE(ReadInto(&CNetObject::ReadSyncPacket, ped.Get(), PedWeapons(PedFront()).U8(0)));
    EXPECT_EQ(ped->GetPedExtensionLength(), 0u);
}

struct tDamageCase
{
    const char* m_pszName;
    std::string m_Record;
    // What the damage read from the record writes again; the record itself when empty.
    std::string m_Written;
    tVehicleDamage m_Expected;
};

tVehicleDamage Damage(uint8_t kind, std::initializer_list<uint8_t> doors,
                      std::initializer_list<uint8_t> flags, std::initializer_list<uint8_t> panels,
                      std::initializer_list<uint8_t> lights)
{
    tVehicleDamage damage;
    damage.m_Kind = kind;
    std::copy(doors.begin(), doors.end(), damage.m_Doors);
    std::copy(flags.begin(), flags.end(), damage.m_Flags);
    std::copy(panels.begin(), panels.end(), damage.m_Panels);
    std::copy(lights.begin(), lights.end(), damage.m_Lights);
    return damage;
}

TEST(VehicleDamageTest, EachKindCarriesItsOwnPart)
{
    const tDamageCase cases[] = {
        // Word 0x6C6F64E5: kind 1 in bits 0-1, doors 1,2,3,0,1,2 from bit 2, flags 1,0,1,1 from bit 14,
        // panels 3,2,1,0,3,2,1 from bit 18; the light byte 0x39 holds lights 1,2,3,0.
        {"kind 1", CRecordBytes().U32(0x6C6F64E5).U8(0x39), "",
         Damage(1, {1, 2, 3, 0, 1, 2}, {1, 0, 1, 1}, {3, 2, 1, 0, 3, 2, 1}, {1, 2, 3, 0})},
        // Lights 1 and 3 in bits 2-3 and 4-5.
        {"kind 2", CRecordBytes().U8(0x36), "", Damage(2, {}, {}, {}, {1, 3})},
        {"kind 2 with bits beyond its lights", CRecordBytes().U8(0xF6), CRecordBytes().U8(0x36),
         Damage(2, {}, {}, {}, {1, 3})},
        {"kind 0", CRecordBytes().U8(0), "", Damage(0, {}, {}, {}, {})},
        {"kind 3", CRecordBytes().U8(3), "", Damage(3, {}, {}, {}, {})},
        {"kind 0 with bits beyond its kind", CRecordBytes().U8(0xFC), CRecordBytes().U8(0),
         Damage(0, {}, {}, {}, {})},
    };
    for (const tDamageCase& test : cases)
    {
        SCOPED_TRACE(test.m_pszName);
        Strong<CMemoryStream> in(new CMemoryStream(test.m_Record.data(), test.m_Record.size()));
        CBinaryReader reader(in.Get());
        tVehicleDamage damage;
        ASSERT_TRUE(damage.Read(reader));
        EXPECT_EQ(reader.GetRemaining(), 0);
        EXPECT_TRUE(damage == test.m_Expected);
        Strong<CUnlimitedStream> out(new CUnlimitedStream());
        CBinaryWriter writer(out.Get());
        ASSERT_TRUE(damage.Write(writer));
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(out->GetData()), static_cast<size_t>(out->GetLength())),
            test.m_Written.empty() ? test.m_Record : test.m_Written);
        for (size_t length = 0; length < test.m_Record.size(); ++length)
        {
            Strong<CMemoryStream> cut(new CMemoryStream(test.m_Record.data(), length));
            CBinaryReader cutReader(cut.Get());
            tVehicleDamage partial;
            EXPECT_FALSE(partial.Read(cutReader)) << "cut to " << length;
        }
    }
    // Kind 2 has room for the first two lights only.
    tVehicleDamage lights = Damage(2, {3, 3}, {1}, {2}, {1, 3, 2, 1});
    Strong<CUnlimitedStream> out(new CUnlimitedStream());
    CBinaryWriter writer(out.Get());
    ASSERT_TRUE(lights.Write(writer));
    out->Seek(0, SEEK_ORIGIN_BEGIN);
    CBinaryReader reader(out.Get());
    tVehicleDamage read;
    ASSERT_TRUE(read.Read(reader));
    EXPECT_TRUE(read == Damage(2, {}, {}, {}, {1, 3}));
}
} // namespace
