#include "ServerPacketFixtures.h"

#include <testclient/CServerPacketParser.h>
#include <testclient/RecordText.h>

#include <Engine/CArgumentString.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace Zenthic3D;
namespace Fixtures = ServerPacketFixtures;

namespace
{
// Parses from a buffer of exactly the packet's size, so that any read beyond it is an overflow the
// address sanitizer reports.
tServerRecord ParseExact(const std::string& bytes)
{
    std::unique_ptr<char[]> buffer(new char[bytes.size()]);
    if (!bytes.empty())
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return CServerPacketParser::Parse(buffer.get(), bytes.size());
}

template <class T> T ParseAs(const std::string& bytes)
{
    tServerRecord record = ParseExact(bytes);
    const T* decoded = record.Get<T>();
    EXPECT_NE(decoded, nullptr) << DescribeRecord(record);
    return decoded ? *decoded : T();
}

std::string TextOf(const Strong<CArgument>& value)
{
    return value && value->IsString() ? value->ToString() : "<not a string>";
}

int32_t NumberOf(const Strong<CArgument>& value)
{
    int32_t number = -999;
    if (value && value->GetType() == ARGUMENT_INTEGER)
        value->ToNumber(number);
    return number;
}

TEST(ServerPacketParserTest, SessionAccepted)
{
    tServerRecord record = ParseExact(Fixtures::SessionAccepted());
    EXPECT_EQ(record.m_Type, 2u);
    const tSessionAccepted* accepted = record.Get<tSessionAccepted>();
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->m_MachineIndex, 0);
    EXPECT_EQ(accepted->m_HttpPort, 22000);
    EXPECT_EQ(accepted->m_HttpUrl, "");
    EXPECT_EQ(accepted->m_SyncInterval, 30);
    EXPECT_EQ(accepted->m_SyncMethod, 1);
    EXPECT_EQ(DescribeRecord(record), "session 0 http 22000 url '' sync 30 method 1");
}

TEST(ServerPacketParserTest, SessionStartListsMachinesWithTheirData)
{
    tSessionStart start = ParseAs<tSessionStart>(Fixtures::SessionStart());
    EXPECT_EQ(start.m_PlayerLimit, 32);
    ASSERT_EQ(start.m_Machines.size(), 2u);

    const tMachineRecord& console = start.m_Machines[0];
    EXPECT_EQ(console.m_Index, 255);
    EXPECT_EQ(console.m_Flags, tMachineRecord::FLAG_ADMINISTRATOR | tMachineRecord::FLAG_CONSOLE);
    EXPECT_EQ(console.m_Game, 1);
    EXPECT_EQ(console.m_Player, -1);
    EXPECT_EQ(console.m_Name, "Console");
    EXPECT_TRUE(console.m_Data.empty());

    const tMachineRecord& ann = start.m_Machines[1];
    EXPECT_EQ(ann.m_Index, 0);
    EXPECT_EQ(ann.m_Flags, 0);
    EXPECT_EQ(ann.m_Player, 7);
    EXPECT_EQ(ann.m_Name, "Ann");
    ASSERT_EQ(ann.m_Data.size(), 3u);
    EXPECT_EQ(ann.m_Data[0].m_Key, "score");
    EXPECT_EQ(NumberOf(ann.m_Data[0].m_pValue), 5);
    EXPECT_EQ(ann.m_Data[1].m_Key, "team");
    EXPECT_EQ(TextOf(ann.m_Data[1].m_pValue), "red");
    EXPECT_EQ(ann.m_Data[2].m_Key, "car");
    EXPECT_EQ(ann.m_Data[2].m_Type, ARGUMENT_NETOBJECT);
    EXPECT_EQ(ann.m_Data[2].m_pValue.Get(), nullptr);
    EXPECT_EQ(ann.m_Data[2].m_NetworkId, 12);
}

TEST(ServerPacketParserTest, MachineAddedAndRemoved)
{
    tMachinesAdded added = ParseAs<tMachinesAdded>(Fixtures::MachineAdded());
    ASSERT_EQ(added.m_Machines.size(), 1u);
    EXPECT_EQ(added.m_Machines[0].m_Index, 1);
    EXPECT_EQ(added.m_Machines[0].m_Flags, tMachineRecord::FLAG_ADMINISTRATOR);
    EXPECT_EQ(added.m_Machines[0].m_Game, 3);
    EXPECT_EQ(added.m_Machines[0].m_Name, "Bob");
    ASSERT_EQ(added.m_Machines[0].m_Data.size(), 1u);
    EXPECT_TRUE(added.m_Machines[0].m_Data[0].m_pValue->ToBoolean());

    EXPECT_EQ(ParseAs<tMachinesRemoved>(Fixtures::MachineRemoved()).m_Ids, std::vector<int32_t>{3});
}

TEST(ServerPacketParserTest, Chat)
{
    tServerRecord record = ParseExact(Fixtures::Chat());
    ASSERT_TRUE(record.Is<tChat>());
    EXPECT_EQ(record.Get<tChat>()->m_Colour, 1u);
    EXPECT_EQ(record.Get<tChat>()->m_Text, "Ann: hi");
    EXPECT_EQ(DescribeRecord(record), "chat 1 'Ann: hi'");
}

TEST(ServerPacketParserTest, ResourcesStartedWithScriptAndFile)
{
    tResourcesStarted started = ParseAs<tResourcesStarted>(Fixtures::ResourcesStarted());
    ASSERT_EQ(started.m_Resources.size(), 1u);
    const tResourceInfo& demo = started.m_Resources[0];
    EXPECT_EQ(demo.m_Name, "demo");
    ASSERT_EQ(demo.m_Scripts.size(), 1u);
    EXPECT_EQ(demo.m_Scripts[0].m_Kind, 2);
    EXPECT_EQ(demo.m_Scripts[0].m_Path, "demo/client.nut");
    EXPECT_EQ(demo.m_Scripts[0].m_Content, "print(1)");
    ASSERT_EQ(demo.m_Files.size(), 1u);
    EXPECT_EQ(demo.m_Files[0].m_Path, "img/logo.png");
    EXPECT_EQ(demo.m_Files[0].m_Hash, Fixtures::FILE_HASH);
    EXPECT_EQ(demo.m_Files[0].m_Size, 1234u);
    EXPECT_EQ(demo.m_Files[0].m_Checksum, 0xDEADBEEFu);

    EXPECT_TRUE(ParseAs<tResourcesStarted>(CPacketBytes(8).U32(0).Get()).m_Resources.empty());
    EXPECT_EQ(ParseAs<tResourceStopped>(Fixtures::ResourceStopped()).m_Key, 0x12345678u);
}

TEST(ServerPacketParserTest, NetworkEventArguments)
{
    tNetworkEvent event = ParseAs<tNetworkEvent>(Fixtures::NetworkEvent());
    EXPECT_EQ(event.m_Name, "welcome");
    ASSERT_TRUE(event.m_pArguments);
    ASSERT_EQ(event.m_pArguments->GetCount(), 2u);
    EXPECT_STREQ(event.m_pArguments->GetAt(0)->ToString(), "hi");
    int32_t number = 0;
    EXPECT_TRUE(event.m_pArguments->GetAt(1)->ToNumber(number));
    EXPECT_EQ(number, -3);
}

TEST(ServerPacketParserTest, ConfigurationVariables)
{
    tConfigVars vars = ParseAs<tConfigVars>(Fixtures::ConfigVars());
    using Variables = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(vars.m_Variables, (Variables{{"mode", "a"}, {"x", ""}}));
}

TEST(ServerPacketParserTest, MachineDataSetAndRemoved)
{
    tMachineData data = ParseAs<tMachineData>(Fixtures::MachineData());
    ASSERT_EQ(data.m_Owners.size(), 2u);
    ASSERT_EQ(data.m_Owners[0].m_Entries.size(), 1u);
    EXPECT_EQ(data.m_Owners[0].m_Entries[0].m_Key, "score");
    EXPECT_EQ(NumberOf(data.m_Owners[0].m_Entries[0].m_pValue), 9);
    ASSERT_EQ(data.m_Owners[1].m_Entries.size(), 1u);
    EXPECT_EQ(data.m_Owners[1].m_Entries[0].m_Key, "team");
    EXPECT_EQ(data.m_Owners[1].m_Entries[0].m_Type, ARGUMENT_NIL);
}

TEST(ServerPacketParserTest, SmallMachineAndSessionPackets)
{
    EXPECT_EQ(ParseAs<tPlayer>(CPacketBytes(5).I32(-1).Get()).m_NetworkId, -1);
    EXPECT_TRUE(ParseExact(CPacketBytes(14).Get()).Is<tJoinComplete>());
    EXPECT_EQ(ParseAs<tGameMode>(CPacketBytes(17).Str("Deathmatch").Get()).m_Text, "Deathmatch");
    EXPECT_EQ(ParseAs<tServerName>(CPacketBytes(29).Str("Vorn").Get()).m_Text, "Vorn");
    EXPECT_EQ(ParseAs<tMachineDataCleared>(CPacketBytes(25).U16(1).I32(4).Get()).m_Ids,
              std::vector<int32_t>{4});
    using Players = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(ParseAs<tMachinePlayer>(CPacketBytes(26).U16(1).I32(2).I32(40).Get()).m_Pairs,
              (Players{{2, 40}}));
    using Flags = std::vector<std::pair<int32_t, uint8_t>>;
    EXPECT_EQ(ParseAs<tMachineFlags>(CPacketBytes(34).U16(1).I32(2).U8(1).Get()).m_IndexAndFlags,
              (Flags{{2, 1}}));
    EXPECT_EQ(ParseAs<tFileVerificationRequest>(CPacketBytes(149).U32(2).Str("a.img").U8(0).Get()).m_Paths,
              (std::vector<std::string>{"a.img", ""}));
}

// The type the frame names, as the parser should report it.
uint32_t FramedType(const std::string& packet)
{
    uint32_t type = 0;
    for (size_t index = 0; index < 4; ++index)
        type |= static_cast<uint32_t>(static_cast<uint8_t>(packet[4 + index])) << (8 * index);
    return type;
}

TEST(ServerPacketParserTest, ElementPacketsPrintOneLineEach)
{
    struct tCase
    {
        std::string m_Packet;
        const char* m_Text;
    };
    const std::string unknownDataType = Fixtures::CreateFront(0, -1, 0, "").U16(1).Str("k").U8(99).Get();
    const std::vector<tCase> cases = {
        {Fixtures::ElementsCreated(), "created 2: 142#1 syncer 0 parent -1 dim 0 name '' data 0 +3 bytes; "
                                      "30#2 syncer -1 parent 1 dim 2 name 'Ann' data 1 'k'=5 +0 bytes"},
        {Fixtures::SyncRecords(), "sync 1: 142#1 +12 bytes"},
        {Fixtures::ElementsDeleted(), "deleted 1 4"},
        {Fixtures::ElementSyncer(), "syncer 1=3"},
        {Fixtures::ElementParent(), "parent 3=1"},
        {Fixtures::ElementName(), "name 2='Ann'"},
        {Fixtures::ElementData(), "elementdata 1 'k'=5"},
        {Fixtures::ElementDataCleared(), "elementdatacleared 1"},
        {Fixtures::ElementDimension(), "dimension 1=2"},
        {CPacketBytes(13).U16(1).I32(1).I32(-1).Get(), "syncer 1=-1"},
        {CPacketBytes(18).U16(1).I32(2).Str("").Get(), "name 2=''"},
        {CPacketBytes(22).U16(1).I32(1).U16(2).Str("k").U8(0).Str("car").U8(6).I32(12).Get(),
         "elementdata 1 'k' removed 'car'=element 12"},
        {CPacketBytes(11).U16(0).Get(), "created 0"},
        {CPacketBytes(4).U16(1).Record(Fixtures::ElementRecord(142, 1, "")).Get(), "sync 1: 142#1 +0 bytes"},
        // The front of a create record that does not decode is reported, and the records around it still are.
        {CPacketBytes(11)
             .U16(3)
             .Record(Fixtures::ElementRecord(142, 1, ""))
             .Record(Fixtures::ElementRecord(142, 2, "\x01\x02\x03\x04\x05"))
             .Record(Fixtures::ElementRecord(30, 3, unknownDataType))
             .Get(),
         "created 3: 142#1 unreadable front +0 bytes; 142#2 unreadable front +5 bytes; "
         "30#3 unreadable front +18 bytes"},
    };
    for (const tCase& testCase : cases)
    {
        tServerRecord record = ParseExact(testCase.m_Packet);
        EXPECT_EQ(record.m_Type, FramedType(testCase.m_Packet)) << testCase.m_Text;
        EXPECT_EQ(DescribeRecord(record), testCase.m_Text);
    }
}

TEST(ServerPacketParserTest, ElementChangesPrintOneLineEach)
{
    struct tCase
    {
        std::string m_Packet;
        const char* m_Text;
    };
    const std::vector<tCase> cases = {
        {Fixtures::PedVehicleState(), "pedvehicle 3 vehicle 5 seat 0 state 2"},
        {CPacketBytes(101).I32(3).I32(-1).U8(1).U8(0).Get(), "pedvehicle 3 vehicle -1 seat 1 state 0"},
        {Fixtures::EntityModel(), "model 4=90"},
        {Fixtures::VehiclePaletteColours(), "colours 5 palette 1 2 3 126"},
        {Fixtures::VehicleRGBColours(), "colours 5 rgb 0xFF00FF00 0x80123456 0x00000000 0xFFFFFFFF"},
        {Fixtures::VehicleFixed(), "fixed 5"},
        {Fixtures::VehicleLocked(), "locked 5=1"},
        {Fixtures::VehicleEngine(), "engine 5=0"},
        {Fixtures::WeaponGiven(), "weapon 3 given 22 ammo 100 current 1"},
        {Fixtures::EntityInterior(), "interior 4=2"},
        {Fixtures::PlayerPosition(), "position 2 1.5 -2 3"},
    };
    for (const tCase& testCase : cases)
    {
        tServerRecord record = ParseExact(testCase.m_Packet);
        EXPECT_EQ(record.m_Type, FramedType(testCase.m_Packet)) << testCase.m_Text;
        EXPECT_EQ(DescribeRecord(record), testCase.m_Text);
    }
    // Palette indices would fit in the bytes of one RGB colour: the mode decides how many bytes follow.
    EXPECT_TRUE(ParseExact(CPacketBytes(117).I32(5).U8(1).U8(1).U8(2).U8(3).U8(4).Get()).Is<tMalformed>());
    EXPECT_TRUE(ParseExact(Fixtures::VehiclePaletteColours() + std::string(12, '\0')).Is<tMalformed>());
}

TEST(ServerPacketParserTest, GameActionsPrintOneLineEach)
{
    struct tCase
    {
        std::string m_Packet;
        const char* m_Text;
    };
    const std::vector<tCase> cases = {
        {CPacketBytes(106).I32(3).U8(2).I32(5).Get(), "vehicleaction 3 action 2 vehicle 5"},
        {CPacketBytes(106).I32(3).U8(1).Get(), "vehicleaction 3 action 1"},
        {CPacketBytes(112).I32(142).I32(7).U32(9).U32(0).I32(-1).Get(),
         "adopted type 142 reference 7 token 9 id -1"},
        {CPacketBytes(121).I32(5).U8(1).Get(), "relayswitch 5=1"},
        {CPacketBytes(123).I32(3).I32(-1).I32(2).U8(0xFD).Get(), "fall 3 -1 2 -3"},
        {CPacketBytes(124).I32(3).Get(), "jump 3"},
        {CPacketBytes(125).I32(3).Get(), "crouch 3"},
        {CPacketBytes(126).I32(3).Get(), "uncrouch 3"},
        {CPacketBytes(128).I32(3).U8(200).I32(-4).I32(5).Get(), "pedaction 3 200 -4 5"},
        {CPacketBytes(144).I32(3).U8(1).Get(), "pedbytea 3=1"},
        {CPacketBytes(145).I32(3).U8(2).Get(), "pedbyteb 3=2"},
        {CPacketBytes(146).I32(3).U8(1).U8(2).U8(3).U8(4).Get(), "pedbytes 3 1 2 3 4"},
        {CPacketBytes(147).U8(1).I32(3).F32(0.5f).Get(), "pedvectors 3 kind 1 value 0.5"},
        {CPacketBytes(147).U8(2).I32(3).Vec(1, 2, 3).Vec(-1, 0, 1.5f).F32(2).Get(),
         "pedvectors 3 kind 2 (1 2 3) (-1 0 1.5) value 2"},
        {CPacketBytes(148).I32(3).Get(), "pedsignal 3"},
    };
    for (const tCase& testCase : cases)
    {
        tServerRecord record = ParseExact(testCase.m_Packet);
        EXPECT_EQ(record.m_Type, FramedType(testCase.m_Packet)) << testCase.m_Text;
        EXPECT_EQ(DescribeRecord(record), testCase.m_Text);
        // Cut by a byte, each is malformed.
        EXPECT_TRUE(ParseExact(testCase.m_Packet.substr(0, testCase.m_Packet.size() - 1)).Is<tMalformed>())
            << testCase.m_Text;
    }
}

TEST(ServerPacketParserTest, CreatedElementsKeepTheirBytesAndDecodeTheirFront)
{
    tCreateRecords created = ParseAs<tCreateRecords>(Fixtures::ElementsCreated());
    ASSERT_EQ(created.m_Records.size(), 2u);
    const tElementRecord& first = created.m_Records[0];
    EXPECT_EQ(first.m_Type, 142u);
    EXPECT_EQ(first.m_NetworkId, 1);
    EXPECT_EQ(first.m_Data, Fixtures::CreateFront(0, -1, 0, "").U16(0).Bytes("xyz").Get());
    std::optional<tCreateFront> front = ReadCreateFront(first);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->m_TypeBytes, 3u);

    front = ReadCreateFront(created.m_Records[1]);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->m_Data.m_Syncer, -1);
    EXPECT_EQ(front->m_Data.m_Parent, 1);
    EXPECT_EQ(front->m_Data.m_Dimension, 2);
    EXPECT_EQ(front->m_Data.m_Name, "Ann");
    ASSERT_EQ(front->m_Data.m_Data.size(), 1u);
    EXPECT_EQ(front->m_Data.m_Data[0].m_Key, "k");
    EXPECT_EQ(NumberOf(front->m_Data.m_Data[0].m_pValue), 5);
    EXPECT_EQ(front->m_TypeBytes, 0u);

    tSyncRecords sync = ParseAs<tSyncRecords>(Fixtures::SyncRecords());
    ASSERT_EQ(sync.m_Records.size(), 1u);
    EXPECT_EQ(sync.m_Records[0].m_Data, std::string(12, 's'));
}

TEST(ServerPacketParserTest, WorldAndSessionPacketsPrintOneLineEach)
{
    struct tCase
    {
        std::string m_Packet;
        const char* m_Text;
    };
    const std::vector<tCase> cases = {
        {CPacketBytes(103).U8(13).U8(5).U16(250).Get(), "clock 13:05 +250"},
        {CPacketBytes(104).U8(1).U8(4).Get(), "weather 4 forced"},
        {CPacketBytes(104).U8(0).U8(2).Get(), "weather 2"},
        {CPacketBytes(108).U8(3).F32(1.5f).U32(0xFF0000FF).Get(), "fade in 1.5 colour 0xFF0000FF"},
        {CPacketBytes(109).I64(12345).Get(), "timer 12345"},
        {CPacketBytes(110).I64(0).Get(), "bridge 0"},
        {CPacketBytes(130).I32(2000).Get(), "minuteduration 2000"},
        {CPacketBytes(151).U8(3).Get(), "camerainterior 3"},
        {CPacketBytes(153).U8(0).Get(), "trainers 0"},
        {CPacketBytes(133).U16(1).U16(2).Bytes("hi").Get(), "relay from 1 length 2 +2 bytes"},
        {CPacketBytes(143).U16(7).U16(1).U16(0).Get(), "value 7 relay from 1 length 0 +0 bytes"},
        {CPacketBytes(134).I32(6).Get(), "quickmatch answer 6"},
        {CPacketBytes(135).I32(8).I32(4).Get(), "quickmatch mode 8 number 4"},
        {CPacketBytes(136).I32(1).I32(2).Get(), "hostsession mode 1 number 2"},
        {CPacketBytes(137).I32(1).I32(2).I32(3).Get(), "joinsession mode 1 number 2 of 3"},
        {CPacketBytes(142).U16(0).U8(1).U8(3).Bytes("abc").Get(), "sessioninfo 0 3 bytes"},
        {CPacketBytes(142).U16(0).U8(0).Get(), "sessioninfo 0 none"},
    };
    for (const tCase& testCase : cases)
    {
        tServerRecord record = ParseExact(testCase.m_Packet);
        EXPECT_EQ(record.m_Type, FramedType(testCase.m_Packet)) << testCase.m_Text;
        EXPECT_EQ(DescribeRecord(record), testCase.m_Text);
    }
}

TEST(ServerPacketParserTest, UnknownTypesAreKeptRaw)
{
    tServerRecord record = ParseExact(CPacketBytes(200).U8(12).U8(30).Get());
    EXPECT_EQ(record.m_Type, 200u);
    ASSERT_TRUE(record.Is<tRawPacket>());
    EXPECT_EQ(record.Get<tRawPacket>()->m_Payload, "\x0c\x1e");
    EXPECT_EQ(DescribeRecord(record), "packet 200 bytes 2");
}

// Every proper prefix of a packet is malformed, except the prefixes that are themselves complete packets
// (an event's argument list may be left out entirely).
TEST(ServerPacketParserTest, TruncatedPacketsAreMalformed)
{
    struct tCase
    {
        std::string m_Packet;
        std::set<size_t> m_CompleteLengths;
    };
    const std::vector<tCase> cases = {
        {Fixtures::SessionAccepted(), {}},
        {Fixtures::SessionStart(), {}},
        {Fixtures::MachineAdded(), {}},
        {Fixtures::MachineRemoved(), {}},
        {Fixtures::Chat(), {}},
        {Fixtures::ResourcesStarted(), {}},
        {Fixtures::ResourceStopped(), {}},
        {Fixtures::NetworkEvent(), {8 + 1 + 7}},
        {Fixtures::ConfigVars(), {}},
        {Fixtures::MachineData(), {}},
        {Fixtures::ElementsCreated(), {}},
        {Fixtures::SyncRecords(), {}},
        {Fixtures::ElementsDeleted(), {}},
        {Fixtures::ElementSyncer(), {}},
        {Fixtures::ElementParent(), {}},
        {Fixtures::ElementName(), {}},
        {Fixtures::ElementData(), {}},
        {Fixtures::ElementDataCleared(), {}},
        {Fixtures::ElementDimension(), {}},
        {Fixtures::PedVehicleState(), {}},
        {Fixtures::EntityModel(), {}},
        {Fixtures::VehiclePaletteColours(), {}},
        {Fixtures::VehicleRGBColours(), {}},
        {Fixtures::VehicleFixed(), {}},
        {Fixtures::VehicleLocked(), {}},
        {Fixtures::VehicleEngine(), {}},
        {Fixtures::WeaponGiven(), {}},
        {Fixtures::EntityInterior(), {}},
        {Fixtures::PlayerPosition(), {}},
    };
    for (const tCase& testCase : cases)
    {
        for (size_t length = 0; length < testCase.m_Packet.size(); ++length)
        {
            tServerRecord record = ParseExact(testCase.m_Packet.substr(0, length));
            bool complete = testCase.m_CompleteLengths.count(length) != 0;
            EXPECT_EQ(record.Is<tMalformed>(), !complete)
                << "packet " << record.m_Type << " cut to " << length << ": " << DescribeRecord(record);
        }
    }
}

TEST(ServerPacketParserTest, BrokenFramesCountsAndTrailingBytesAreMalformed)
{
    struct tCase
    {
        const char* m_Name;
        std::string m_Packet;
    };
    const std::vector<tCase> cases = {
        {"wrong magic", "\x03" + CPacketBytes(6).U32(0).U32(0).Get().substr(1)},
        {"frame without type", CPacketBytes(6).Get().substr(0, 7)},
        {"byte after the layout", Fixtures::Chat() + "!"},
        {"byte after an empty packet", CPacketBytes(14).U8(0).Get()},
        {"chat longer than the packet", CPacketBytes(6).U32(0xFFFFFFFF).U32(1).Bytes("hi").Get()},
        {"script longer than the packet",
         CPacketBytes(8).U32(1).Str("r").U32(1).U8(1).Str("p").U32(0x7FFFFFFF).Bytes("x").Get()},
        {"huge resource count", CPacketBytes(8).U32(0xFFFFFFFF).Get()},
        {"huge machine count", CPacketBytes(19).U16(0xFFFF).U16(32).I32(0).Get()},
        {"huge data count", CPacketBytes(24).U16(1).I32(0).U16(0xFFFF).Str("k").U8(0).Get()},
        {"variable length disagrees", CPacketBytes(30).U16(1).U8(8).Str("mode").Str("a").Get()},
        {"unknown data type",
         CPacketBytes(20).U16(1).I32(1).U8(0).U8(1).I32(-1).Str("B").U16(1).Str("k").U8(99).Get()},
        {"element reference in an event", CPacketBytes(10).Str("e").U8(1).U8(6).I32(1).Get()},
        {"element record shorter than its identifier",
         CPacketBytes(11).U16(1).Record(CPacketBytes().U32(142).U8(1).U8(0).U8(0).Get()).Get()},
        {"element record longer than the packet", CPacketBytes(4).U16(1).U16(20).U32(142).I32(1).Get()},
        {"huge element record count",
         CPacketBytes(11).U16(0xFFFF).Record(Fixtures::ElementRecord(142, 1, "")).Get()},
        {"byte after the last element record", Fixtures::SyncRecords() + "!"},
        {"huge deleted count", CPacketBytes(12).U16(0xFFFF).I32(1).Get()},
        {"huge name count", CPacketBytes(18).U16(0xFFFF).I32(1).Str("a").Get()},
        {"unknown element data type", CPacketBytes(22).U16(1).I32(1).U16(1).Str("k").U8(99).Get()},
        {"string length of six groups",
         CPacketBytes(17).U8(0x80).U8(0x80).U8(0x80).U8(0x80).U8(0x80).U8(0).Get()},
    };
    for (const tCase& testCase : cases)
        EXPECT_TRUE(ParseExact(testCase.m_Packet).Is<tMalformed>()) << testCase.m_Name;
}
} // namespace
