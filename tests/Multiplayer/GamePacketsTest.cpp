// The exact bytes of every game-packet record, built by hand: the server and the test client share these
// records, so only bytes written out independently can catch a layout fault that both ends would agree on.
#include "PacketBytes.h"
#include "ServerPacketFixtures.h"

#include <Multiplayer/GamePackets.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CMemoryStream.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
constexpr size_t FRAME_SIZE = 8;

std::string BytesOf(Packet* packet)
{
    return std::string(reinterpret_cast<const char*>(packet->GetData()),
                       static_cast<size_t>(packet->GetLength()));
}

// Reads `payload` into `record`; `rest` receives the bytes the record left unread.
template <class TRecord>
bool ReadPayload(const std::string& payload, TRecord& record, int64_t* rest = nullptr)
{
    Strong<CMemoryStream> stream(new CMemoryStream(payload.data(), payload.size()));
    bool read = record.Read(stream.Get());
    if (rest)
        *rest = stream->GetLength() - stream->Tell();
    return read;
}

// Writes the record and compares the whole framed packet; reads the payload back, checks the fields and
// that nothing is left over; and checks that every shorter copy of the payload fails to read, except the
// cuts that leave a shorter packet of its own (`completeCuts`).
template <class TRecord>
void ExpectLayout(const char* name, const TRecord& record, const std::string& expected,
                  const std::function<void(const TRecord&)>& checkFields,
                  const std::set<size_t>& completeCuts = {})
{
    SCOPED_TRACE(name);
    Strong<Packet> packet = NewGamePacket(record);
    ASSERT_TRUE(packet);
    EXPECT_EQ(BytesOf(packet.Get()), expected);

    std::string payload = expected.substr(FRAME_SIZE);
    TRecord read;
    int64_t rest = -1;
    ASSERT_TRUE(ReadPayload(payload, read, &rest));
    EXPECT_EQ(rest, 0);
    checkFields(read);

    for (size_t length = 0; length < payload.size(); ++length)
    {
        if (completeCuts.count(length))
            continue;
        TRecord truncated;
        EXPECT_FALSE(ReadPayload(payload.substr(0, length), truncated)) << "cut to " << length << " bytes";
    }
}

Strong<CArgument> Integer(int32_t value)
{
    Strong<CArgumentArray> holder(new CArgumentArray());
    holder->AddNumber(value);
    return Strong<CArgument>::Retain(holder->GetAt(0));
}

Strong<CArgument> Text(const char* value)
{
    Strong<CArgumentArray> holder(new CArgumentArray());
    holder->AddString(value);
    return Strong<CArgument>::Retain(holder->GetAt(0));
}

int32_t IntegerOf(const CArgument* value)
{
    int32_t number = 0;
    EXPECT_TRUE(value && value->ToNumber(number));
    return number;
}

std::string TextOf(const CArgument* value)
{
    const char* text = value ? value->ToString() : nullptr;
    return text ? text : "<none>";
}

tDataEntry Entry(const char* key, Strong<CArgument> value)
{
    tDataEntry entry;
    entry.m_Key = key;
    entry.m_Type = value->GetType();
    entry.m_pValue = value;
    return entry;
}

tDataEntry ElementEntry(const char* key, int32_t networkId)
{
    tDataEntry entry;
    entry.m_Key = key;
    entry.m_Type = ARGUMENT_NETOBJECT;
    entry.m_NetworkId = networkId;
    return entry;
}

tMachineRecord Machine(int32_t index, uint8_t flags, uint8_t game, int32_t player, const char* name)
{
    tMachineRecord machine;
    machine.m_Index = index;
    machine.m_Flags = flags;
    machine.m_Game = game;
    machine.m_Player = player;
    machine.m_Name = name;
    return machine;
}

TEST(GamePacketsTest, EveryPacketStartsWithTheMagicWordAndItsType)
{
    Strong<Packet> packet = NewGamePacket(tJoinComplete{});
    ASSERT_TRUE(packet);
    EXPECT_EQ(BytesOf(packet.Get()), std::string("\x02\x34\x52\x54\x0E\x00\x00\x00", 8));
    packet = NewGamePacket(tPlayer{-1});
    ASSERT_TRUE(packet);
    EXPECT_EQ(BytesOf(packet.Get()), std::string("\x02\x34\x52\x54\x05\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
}

TEST(GamePacketsTest, ConnectRequest)
{
    tConnectRequest request;
    request.m_Protocol = 29;
    request.m_Version = {1, 2, 0x10000, 0xFFFFFFFF};
    request.m_Password = "pw";
    request.m_Name = std::string("A\0n", 3);
    request.m_Game = 3;
    ExpectLayout<tConnectRequest>(
        "connect", request,
        CPacketBytes(1)
            .U32(29)
            .U32(1)
            .U32(2)
            .U32(0x10000)
            .U32(0xFFFFFFFF)
            .Str("pw")
            .U16(3)
            .Bytes(std::string("A\0n", 3))
            .U8(3)
            .Get(),
        [](const tConnectRequest& read)
        {
            EXPECT_EQ(read.m_Protocol, 29u);
            EXPECT_EQ(read.m_Version, (std::array<uint32_t, 4>{1, 2, 0x10000, 0xFFFFFFFF}));
            EXPECT_EQ(read.m_Password, "pw");
            EXPECT_EQ(read.m_Name, std::string("A\0n", 3))
                << "the zero byte travels; the handshake cuts there";
            EXPECT_EQ(read.m_Game, 3);
            EXPECT_EQ(read.m_Read, tConnectRequest::READ_GAME);
        });
}

TEST(GamePacketsTest, ShortConnectRequestTellsTheFirstFieldItLacks)
{
    // Protocol 4 bytes, version 16, password 3, name length 2 and name 3, game 1.
    std::string payload =
        CPacketBytes(1).U32(29).U32(1).U32(0).U32(0).U32(7).Str("pw").U16(3).Bytes("Ann").U8(1).Get().substr(
            FRAME_SIZE);
    struct tCase
    {
        size_t m_Length;
        tConnectRequest::eField m_Read;
    };
    const tCase cases[] = {
        {0, tConnectRequest::READ_NOTHING},   {3, tConnectRequest::READ_NOTHING},
        {4, tConnectRequest::READ_PROTOCOL},  {19, tConnectRequest::READ_PROTOCOL},
        {20, tConnectRequest::READ_VERSION},  {22, tConnectRequest::READ_VERSION},
        {23, tConnectRequest::READ_PASSWORD}, {27, tConnectRequest::READ_PASSWORD},
        {28, tConnectRequest::READ_NAME},
    };
    for (const tCase& testCase : cases)
    {
        tConnectRequest request;
        EXPECT_FALSE(ReadPayload(payload.substr(0, testCase.m_Length), request)) << testCase.m_Length;
        EXPECT_EQ(request.m_Read, testCase.m_Read) << testCase.m_Length;
    }
    // Parts read before the cut keep their values; the handshake compares them as they are.
    tConnectRequest request;
    ReadPayload(payload.substr(0, 12), request);
    EXPECT_EQ(request.m_Protocol, 29u);
    EXPECT_EQ(request.m_Version, (std::array<uint32_t, 4>{1, 0, 0, 0}));
    // A name length beyond the received bytes is refused without reading on.
    std::string longName =
        CPacketBytes(1).U32(29).U32(1).U32(0).U32(0).U32(0).Str("").U16(0xFFFF).Bytes("Ann").U8(1).Get();
    EXPECT_FALSE(ReadPayload(longName.substr(FRAME_SIZE), request));
    EXPECT_EQ(request.m_Read, tConnectRequest::READ_PASSWORD);
}

TEST(GamePacketsTest, ClientTexts)
{
    ExpectLayout<tClientChat>("chat", {"hi"}, CPacketBytes(6).U32(2).Bytes("hi").Get(),
                              [](const tClientChat& read) { EXPECT_EQ(read.m_Text, "hi"); });
    ExpectLayout<tClientChat>("empty chat", {""}, CPacketBytes(6).U32(0).Get(),
                              [](const tClientChat& read) { EXPECT_EQ(read.m_Text, ""); });
    ExpectLayout<tClientCommand>("command", {"kick", "Bob now"},
                                 CPacketBytes(7).U32(4).Bytes("kick").U32(7).Bytes("Bob now").Get(),
                                 [](const tClientCommand& read)
                                 {
                                     EXPECT_EQ(read.m_Command, "kick");
                                     EXPECT_EQ(read.m_Parameters, "Bob now");
                                 });
    ExpectLayout<tClientCommand>("command without parameters", {"help", ""},
                                 CPacketBytes(7).U32(4).Bytes("help").U32(0).Get(),
                                 [](const tClientCommand& read)
                                 {
                                     EXPECT_EQ(read.m_Command, "help");
                                     EXPECT_EQ(read.m_Parameters, "");
                                 });
    // A length beyond the received bytes fails instead of sizing a buffer from it.
    tClientChat chat;
    EXPECT_FALSE(ReadPayload(CPacketBytes(6).U32(4096).Bytes("hi").Get().substr(FRAME_SIZE), chat));
}

TEST(GamePacketsTest, LeaveRequestAndElementsEnabled)
{
    Strong<Packet> packet = NewGamePacket(tLeaveRequest{7u});
    EXPECT_EQ(BytesOf(packet.Get()), CPacketBytes(16).U32(7).Get());
    packet = NewGamePacket(tLeaveRequest{});
    EXPECT_EQ(BytesOf(packet.Get()), CPacketBytes(16).Get());
    // The reason is optional: anything short of four bytes is a leave without one.
    struct tCase
    {
        std::string m_Payload;
        std::optional<uint32_t> m_Reason;
    };
    const tCase leaves[] = {
        {CPacketBytes(16).U32(7).Get(), 7u},
        {CPacketBytes(16).Get(), std::nullopt},
        {CPacketBytes(16).U8(7).U8(0).U8(0).Get(), std::nullopt},
    };
    for (const tCase& testCase : leaves)
    {
        tLeaveRequest leave;
        EXPECT_TRUE(ReadPayload(testCase.m_Payload.substr(FRAME_SIZE), leave));
        EXPECT_EQ(leave.m_Reason, testCase.m_Reason);
    }

    ExpectLayout<tElementsEnabled>("enabled", {true}, CPacketBytes(33).U8(1).Get(),
                                   [](const tElementsEnabled& read) { EXPECT_TRUE(read.m_bEnabled); });
    ExpectLayout<tElementsEnabled>("disabled", {false}, CPacketBytes(33).U8(0).Get(),
                                   [](const tElementsEnabled& read) { EXPECT_FALSE(read.m_bEnabled); });
    tElementsEnabled enabled;
    ASSERT_TRUE(ReadPayload(std::string("\x05", 1), enabled));
    EXPECT_TRUE(enabled.m_bEnabled) << "any byte but zero switches elements on";
}

TEST(GamePacketsTest, SessionAcceptedAndTexts)
{
    tSessionAccepted accepted;
    accepted.m_MachineIndex = 3;
    accepted.m_HttpPort = 22000;
    accepted.m_HttpUrl = "http://h/";
    accepted.m_SyncInterval = 30;
    accepted.m_SyncMethod = 2;
    ExpectLayout<tSessionAccepted>(
        "session accepted", accepted,
        CPacketBytes(2).I32(3).U16(22000).Str("http://h/").U16(30).U8(0).U8(2).Get(),
        [](const tSessionAccepted& read)
        {
            EXPECT_EQ(read.m_MachineIndex, 3);
            EXPECT_EQ(read.m_HttpPort, 22000);
            EXPECT_EQ(read.m_HttpUrl, "http://h/");
            EXPECT_EQ(read.m_SyncInterval, 30);
            EXPECT_EQ(read.m_Reserved, 0);
            EXPECT_EQ(read.m_SyncMethod, 2);
        });
    ExpectLayout<tGameMode>("game mode", {"Deathmatch"}, CPacketBytes(17).Str("Deathmatch").Get(),
                            [](const tGameMode& read) { EXPECT_EQ(read.m_Text, "Deathmatch"); });
    ExpectLayout<tServerName>("server name", {"Vorn"}, CPacketBytes(29).Str("Vorn").Get(),
                              [](const tServerName& read) { EXPECT_EQ(read.m_Text, "Vorn"); });
    // A text of 200 bytes takes a two-byte length.
    std::string longText(200, 'x');
    ExpectLayout<tServerName>("long server name", {longText},
                              CPacketBytes(29).U8(0xC8).U8(0x01).Bytes(longText).Get(),
                              [&](const tServerName& read) { EXPECT_EQ(read.m_Text, longText); });
}

TEST(GamePacketsTest, ConfigurationVariablesCarryTheirRecordLength)
{
    std::string value(200, 'v');
    tConfigVars variables;
    variables.m_Variables = {{"a", "b"}, {"n", value}};
    // "n" is 2 bytes and the value 202: 204 in two 7-bit groups.
    ExpectLayout<tConfigVars>(
        "two variables", variables,
        CPacketBytes(30)
            .U16(2)
            .U8(4)
            .Str("a")
            .Str("b")
            .U8(0xCC)
            .U8(0x01)
            .Str("n")
            .U8(0xC8)
            .U8(0x01)
            .Bytes(value)
            .Get(),
        [&](const tConfigVars& read)
        {
            ASSERT_EQ(read.m_Variables.size(), 2u);
            EXPECT_EQ(read.m_Variables[0], (std::pair<std::string, std::string>("a", "b")));
            EXPECT_EQ(read.m_Variables[1], (std::pair<std::string, std::string>("n", value)));
        });
    ExpectLayout<tConfigVars>("none", {}, CPacketBytes(30).U16(0).Get(),
                              [](const tConfigVars& read) { EXPECT_TRUE(read.m_Variables.empty()); });
    tConfigVars read;
    EXPECT_FALSE(ReadPayload(CPacketBytes(30).U16(1).U8(5).Str("a").Str("b").Get().substr(FRAME_SIZE), read))
        << "a record length that disagrees with its strings";
}

TEST(GamePacketsTest, SessionStartAndMachineListsDescribeEachMachine)
{
    tSessionStart start;
    start.m_PlayerLimit = 32;
    start.m_Machines.push_back(
        Machine(255, tMachineRecord::FLAG_ADMINISTRATOR | tMachineRecord::FLAG_CONSOLE, 1, -1, "Console"));
    start.m_Machines.push_back(Machine(0, 0, 1, 7, "Ann"));
    start.m_Machines.back().m_Data = {Entry("score", Integer(5)), Entry("team", Text("red")),
                                      ElementEntry("car", 12)};
    ExpectLayout<tSessionStart>("session start", start, ServerPacketFixtures::SessionStart(),
                                [](const tSessionStart& read)
                                {
                                    EXPECT_EQ(read.m_PlayerLimit, 32);
                                    ASSERT_EQ(read.m_Machines.size(), 2u);
                                    const tMachineRecord& console = read.m_Machines[0];
                                    EXPECT_EQ(console.m_Index, 255);
                                    EXPECT_EQ(console.m_Flags, 3);
                                    EXPECT_EQ(console.m_Game, 1);
                                    EXPECT_EQ(console.m_Player, -1);
                                    EXPECT_EQ(console.m_Name, "Console");
                                    EXPECT_TRUE(console.m_Data.empty());
                                    const tMachineRecord& ann = read.m_Machines[1];
                                    EXPECT_EQ(ann.m_Index, 0);
                                    EXPECT_EQ(ann.m_Player, 7);
                                    EXPECT_EQ(ann.m_Name, "Ann");
                                    ASSERT_EQ(ann.m_Data.size(), 3u);
                                    EXPECT_EQ(ann.m_Data[0].m_Key, "score");
                                    EXPECT_EQ(IntegerOf(ann.m_Data[0].m_pValue.Get()), 5);
                                    EXPECT_EQ(ann.m_Data[1].m_Key, "team");
                                    EXPECT_EQ(TextOf(ann.m_Data[1].m_pValue.Get()), "red");
                                    EXPECT_EQ(ann.m_Data[2].m_Type, ARGUMENT_NETOBJECT);
                                    EXPECT_EQ(ann.m_Data[2].m_NetworkId, 12);
                                });

    tMachinesAdded added;
    added.m_Machines.push_back(Machine(1, tMachineRecord::FLAG_ADMINISTRATOR, 3, -1, "Bob"));
    ExpectLayout<tMachinesAdded>("machine added", added,
                                 CPacketBytes(20).U16(1).I32(1).U8(1).U8(3).I32(-1).Str("Bob").U16(0).Get(),
                                 [](const tMachinesAdded& read)
                                 {
                                     ASSERT_EQ(read.m_Machines.size(), 1u);
                                     EXPECT_EQ(read.m_Machines[0].m_Index, 1);
                                     EXPECT_EQ(read.m_Machines[0].m_Flags, 1);
                                     EXPECT_EQ(read.m_Machines[0].m_Game, 3);
                                     EXPECT_EQ(read.m_Machines[0].m_Name, "Bob");
                                 });
    ExpectLayout<tMachinesRemoved>("machine removed", {{3}}, CPacketBytes(21).U16(1).I32(3).Get(),
                                   [](const tMachinesRemoved& read)
                                   { EXPECT_EQ(read.m_Ids, std::vector<int32_t>{3}); });
    ExpectLayout<tJoinComplete>("join complete", {}, CPacketBytes(14).Get(), [](const tJoinComplete&) {});

    // Counts come from the peer: one that the received bytes cannot back fails at once.
    const std::string overstated[] = {
        CPacketBytes(19).U16(0xFFFF).U16(32).Get(),
        CPacketBytes(20).U16(2).I32(1).U8(1).U8(3).I32(-1).Str("Bob").U16(0).Get(),
        CPacketBytes(20).U16(1).I32(1).U8(1).U8(3).I32(-1).Str("Bob").U16(0xFFFF).Get(),
        CPacketBytes(21).U16(0xFFFF).I32(3).Get(),
    };
    for (const std::string& bytes : overstated)
    {
        tSessionStart start;
        tMachinesAdded added;
        tMachinesRemoved removed;
        std::string payload = bytes.substr(FRAME_SIZE);
        bool read = bytes[4] == 19   ? ReadPayload(payload, start)
                    : bytes[4] == 20 ? ReadPayload(payload, added)
                                     : ReadPayload(payload, removed);
        EXPECT_FALSE(read) << "type " << static_cast<int>(bytes[4]);
    }
}

TEST(GamePacketsTest, ServerChat)
{
    ExpectLayout<tChat>("relayed chat", {1, "Ann: hi"}, CPacketBytes(6).U32(7).U32(1).Bytes("Ann: hi").Get(),
                        [](const tChat& read)
                        {
                            EXPECT_EQ(read.m_Colour, 1u);
                            EXPECT_EQ(read.m_Text, "Ann: hi");
                        });
    ExpectLayout<tChat>("script message", {0xFF00FF00, "x"},
                        CPacketBytes(6).U32(1).U32(0xFF00FF00).Bytes("x").Get(),
                        [](const tChat& read)
                        {
                            EXPECT_EQ(read.m_Colour, 0xFF00FF00);
                            EXPECT_EQ(read.m_Text, "x");
                        });
}

TEST(GamePacketsTest, FileVerificationBothWays)
{
    tFileVerificationRequest request;
    request.m_Paths = {"data/main.scm", "a.img"};
    ExpectLayout<tFileVerificationRequest>(
        "request", request, CPacketBytes(149).U32(2).Str("data/main.scm").Str("a.img").Get(),
        [](const tFileVerificationRequest& read) {
            EXPECT_EQ(read.m_Paths, (std::vector<std::string>{"data/main.scm", "a.img"}));
        });
    tFileDigests digests;
    digests.m_Digests = {{1, 2, 3, 0xFFFFFFFF}};
    ExpectLayout<tFileDigests>(
        "digests", digests, CPacketBytes(149).U32(1).U32(1).U32(2).U32(3).U32(0xFFFFFFFF).Get(),
        [](const tFileDigests& read)
        {
            ASSERT_EQ(read.m_Digests.size(), 1u);
            EXPECT_EQ(read.m_Digests[0], (std::array<uint32_t, 4>{1, 2, 3, 0xFFFFFFFF}));
        });
    // Counts are checked against the bytes received before anything is sized by them.
    tFileDigests huge;
    EXPECT_FALSE(ReadPayload(CPacketBytes(149).U32(0x10000000).U32(1).Get().substr(FRAME_SIZE), huge));
    tFileVerificationRequest many;
    EXPECT_FALSE(ReadPayload(CPacketBytes(149).U32(0xFFFFFFFF).Str("x").Get().substr(FRAME_SIZE), many));
}

TEST(GamePacketsTest, MachinePackets)
{
    ExpectLayout<tPlayer>("player", {7}, CPacketBytes(5).I32(7).Get(),
                          [](const tPlayer& read) { EXPECT_EQ(read.m_NetworkId, 7); });

    tMachineData set;
    set.m_Owners.push_back({2, {Entry("k", Integer(9))}});
    ExpectLayout<tMachineData>("data set", set,
                               CPacketBytes(24).U16(1).I32(2).U16(1).Str("k").U8(4).I32(9).Get(),
                               [](const tMachineData& read)
                               {
                                   ASSERT_EQ(read.m_Owners.size(), 1u);
                                   EXPECT_EQ(read.m_Owners[0].m_Id, 2);
                                   ASSERT_EQ(read.m_Owners[0].m_Entries.size(), 1u);
                                   EXPECT_EQ(read.m_Owners[0].m_Entries[0].m_Key, "k");
                                   EXPECT_EQ(IntegerOf(read.m_Owners[0].m_Entries[0].m_pValue.Get()), 9);
                               });
    tMachineData removed;
    tDataEntry removal;
    removal.m_Key = "k";
    removed.m_Owners.push_back({2, {removal}});
    ExpectLayout<tMachineData>("data removed", removed,
                               CPacketBytes(24).U16(1).I32(2).U16(1).Str("k").U8(0).Get(),
                               [](const tMachineData& read)
                               {
                                   ASSERT_EQ(read.m_Owners.size(), 1u);
                                   ASSERT_EQ(read.m_Owners[0].m_Entries.size(), 1u);
                                   EXPECT_EQ(read.m_Owners[0].m_Entries[0].m_Type, ARGUMENT_NIL);
                               });
    ExpectLayout<tMachineDataCleared>("data cleared", {{2}}, CPacketBytes(25).U16(1).I32(2).Get(),
                                      [](const tMachineDataCleared& read)
                                      { EXPECT_EQ(read.m_Ids, std::vector<int32_t>{2}); });
    ExpectLayout<tMachinePlayer>("machine player", {{{2, 40}}}, CPacketBytes(26).U16(1).I32(2).I32(40).Get(),
                                 [](const tMachinePlayer& read)
                                 {
                                     ASSERT_EQ(read.m_Pairs.size(), 1u);
                                     EXPECT_EQ(read.m_Pairs[0], (std::pair<int32_t, int32_t>(2, 40)));
                                 });
    ExpectLayout<tMachineFlags>("machine flags", {{{2, tMachineRecord::FLAG_ADMINISTRATOR}}},
                                CPacketBytes(34).U16(1).I32(2).U8(1).Get(),
                                [](const tMachineFlags& read)
                                {
                                    ASSERT_EQ(read.m_IndexAndFlags.size(), 1u);
                                    EXPECT_EQ(read.m_IndexAndFlags[0], (std::pair<int32_t, uint8_t>(2, 1)));
                                });
}

TEST(GamePacketsTest, NetworkEventCarriesNameAndArgumentList)
{
    tNetworkEvent event;
    event.m_Name = "ping";
    event.m_pArguments = Strong<CArgumentArray>(new CArgumentArray());
    event.m_pArguments->AddBoolean(true);
    event.m_pArguments->AddNumber(int32_t{5});
    event.m_pArguments->AddString("x");
    ExpectLayout<tNetworkEvent>(
        "event", event, CPacketBytes(10).Str("ping").U8(3).U8(1).U8(1).U8(4).I32(5).U8(2).Str("x").Get(),
        [](const tNetworkEvent& read)
        {
            EXPECT_EQ(read.m_Name, "ping");
            ASSERT_TRUE(read.m_pArguments);
            ASSERT_EQ(read.m_pArguments->GetCount(), 3u);
            EXPECT_TRUE(read.m_pArguments->GetAt(0)->ToBoolean());
            EXPECT_EQ(IntegerOf(read.m_pArguments->GetAt(1)), 5);
            EXPECT_EQ(TextOf(read.m_pArguments->GetAt(2)), "x");
        },
        {5});
    // A name alone is an event without arguments.
    tNetworkEvent bare;
    ASSERT_TRUE(ReadPayload(std::string("\x04ping", 5), bare));
    EXPECT_EQ(bare.m_pArguments->GetCount(), 0u);
    // The receiver names the event when its arguments are bad, so the name reads on its own.
    std::string cut = CPacketBytes(10).Str("ping").U8(1).Get().substr(FRAME_SIZE);
    Strong<CMemoryStream> stream(new CMemoryStream(cut.data(), cut.size()));
    tNetworkEvent read;
    EXPECT_TRUE(read.ReadName(stream.Get()));
    EXPECT_EQ(read.m_Name, "ping");
    EXPECT_FALSE(read.ReadArguments(stream.Get()));
}

TEST(GamePacketsTest, ResourcePackets)
{
    tResourcesStarted started;
    started.m_Resources.push_back(
        {"demo", {{2, "demo/client.nut", "print(1)"}}, {{"img/logo.png", "AB", 1234, 0xDEADBEEF}}});
    ExpectLayout<tResourcesStarted>("started", started,
                                    CPacketBytes(8)
                                        .U32(1)
                                        .Str("demo")
                                        .U32(1)
                                        .U8(2)
                                        .Str("demo/client.nut")
                                        .U32(8)
                                        .Bytes("print(1)")
                                        .U32(1)
                                        .Str("img/logo.png")
                                        .Str("AB")
                                        .U32(1234)
                                        .U32(0xDEADBEEF)
                                        .Get(),
                                    [](const tResourcesStarted& read)
                                    {
                                        ASSERT_EQ(read.m_Resources.size(), 1u);
                                        const tResourceInfo& resource = read.m_Resources[0];
                                        EXPECT_EQ(resource.m_Name, "demo");
                                        ASSERT_EQ(resource.m_Scripts.size(), 1u);
                                        EXPECT_EQ(resource.m_Scripts[0].m_Kind, 2);
                                        EXPECT_EQ(resource.m_Scripts[0].m_Path, "demo/client.nut");
                                        EXPECT_EQ(resource.m_Scripts[0].m_Content, "print(1)");
                                        ASSERT_EQ(resource.m_Files.size(), 1u);
                                        EXPECT_EQ(resource.m_Files[0].m_Path, "img/logo.png");
                                        EXPECT_EQ(resource.m_Files[0].m_Hash, "AB");
                                        EXPECT_EQ(resource.m_Files[0].m_Size, 1234u);
                                        EXPECT_EQ(resource.m_Files[0].m_Checksum, 0xDEADBEEF);
                                    });
    ExpectLayout<tResourceStopped>("stopped", {0xA1B2C3D4}, CPacketBytes(9).U32(0xA1B2C3D4).Get(),
                                   [](const tResourceStopped& read) { EXPECT_EQ(read.m_Key, 0xA1B2C3D4); });
    tResourcesStarted overstated;
    EXPECT_FALSE(ReadPayload(
        CPacketBytes(8).U32(0xFFFFFFFF).Str("demo").U32(0).U32(0).Get().substr(FRAME_SIZE), overstated));
}

// What the server changes on elements that clients already have.

uint32_t BitsOf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(GamePacketsTest, ElementChangePackets)
{
    ExpectLayout<tPedVehicleState>("ped vehicle state", {7, -1, 2, 3},
                                   CPacketBytes(101).I32(7).I32(-1).U8(2).U8(3).Get(),
                                   [](const tPedVehicleState& read)
                                   {
                                       EXPECT_EQ(read.m_PedId, 7);
                                       EXPECT_EQ(read.m_VehicleId, -1);
                                       EXPECT_EQ(read.m_Seat, 2);
                                       EXPECT_EQ(read.m_State, 3);
                                   });
    ExpectLayout<tEntityModel>("model", {7, 0x01020304}, CPacketBytes(105).I32(7).U32(0x01020304).Get(),
                               [](const tEntityModel& read)
                               {
                                   EXPECT_EQ(read.m_NetworkId, 7);
                                   EXPECT_EQ(read.m_Model, 0x01020304);
                               });
    ExpectLayout<tVehicleFixed>("fixed", {9}, CPacketBytes(118).I32(9).Get(),
                                [](const tVehicleFixed& read) { EXPECT_EQ(read.m_NetworkId, 9); });
    ExpectLayout<tVehicleLocked>("locked", {9, 2}, CPacketBytes(119).I32(9).U8(2).Get(),
                                 [](const tVehicleLocked& read)
                                 {
                                     EXPECT_EQ(read.m_NetworkId, 9);
                                     EXPECT_EQ(read.m_Value, 2);
                                 });
    ExpectLayout<tVehicleEngine>("engine", {9, 1}, CPacketBytes(120).I32(9).U8(1).Get(),
                                 [](const tVehicleEngine& read) { EXPECT_EQ(read.m_Value, 1); });
    ExpectLayout<tEntityInterior>("interior", {9, 14}, CPacketBytes(150).I32(9).U8(14).Get(),
                                  [](const tEntityInterior& read) { EXPECT_EQ(read.m_Value, 14); });
    ExpectLayout<tWeaponGiven>("weapon", {7, 22, -5, true},
                               CPacketBytes(129).I32(7).I32(22).I32(-5).U8(1).Get(),
                               [](const tWeaponGiven& read)
                               {
                                   EXPECT_EQ(read.m_PedId, 7);
                                   EXPECT_EQ(read.m_Weapon, 22);
                                   EXPECT_EQ(read.m_Ammunition, -5);
                                   EXPECT_TRUE(read.m_bMakeCurrent);
                               });
    ExpectLayout<tPlayerPosition>(
        "player position", {7, {1.5f, -2.0f, 1000.25f}},
        CPacketBytes(180).I32(7).U32(BitsOf(1.5f)).U32(BitsOf(-2.0f)).U32(BitsOf(1000.25f)).Get(),
        [](const tPlayerPosition& read)
        {
            EXPECT_EQ(read.m_NetworkId, 7);
            EXPECT_EQ(read.m_Position, (std::array<float, 3>{1.5f, -2.0f, 1000.25f}));
        });
}

// Only the four colours of the mode travel, so the mode byte decides the length.
TEST(GamePacketsTest, VehicleColoursCarryTheColoursOfTheirMode)
{
    tVehicleColours palette;
    palette.m_NetworkId = 4;
    palette.m_Colours = {1, 2, 3, 250};
    palette.m_RGBColours = {0xDEADBEEF, 0, 0, 0};
    ExpectLayout<tVehicleColours>("palette", palette,
                                  CPacketBytes(117).I32(4).U8(0).U8(1).U8(2).U8(3).U8(250).Get(),
                                  [](const tVehicleColours& read)
                                  {
                                      EXPECT_FALSE(read.m_bRGB);
                                      EXPECT_EQ(read.m_Colours, (std::array<uint8_t, 4>{1, 2, 3, 250}));
                                  });
    tVehicleColours rgb = palette;
    rgb.m_bRGB = true;
    rgb.m_RGBColours = {0xFF102030, 0x80405060, 0xFF000000, 0x00000001};
    ExpectLayout<tVehicleColours>(
        "rgb", rgb,
        CPacketBytes(117).I32(4).U8(1).U32(0xFF102030).U32(0x80405060).U32(0xFF000000).U32(0x00000001).Get(),
        [](const tVehicleColours& read)
        {
            EXPECT_TRUE(read.m_bRGB);
            EXPECT_EQ(read.m_RGBColours, (std::array<uint32_t, 4>{0xFF102030, 0x80405060, 0xFF000000, 1}));
        });
}

TEST(GamePacketsTest, WorldPackets)
{
    ExpectLayout<tClock>("clock", {23, 59, 999}, CPacketBytes(103).U8(23).U8(59).U16(999).Get(),
                         [](const tClock& read)
                         {
                             EXPECT_EQ(read.m_Hour, 23);
                             EXPECT_EQ(read.m_Minute, 59);
                             EXPECT_EQ(read.m_MinuteFraction, 999);
                         });
    ExpectLayout<tWeather>("weather", {true, 4}, CPacketBytes(104).U8(1).U8(4).Get(),
                           [](const tWeather& read)
                           {
                               EXPECT_TRUE(read.m_bForce);
                               EXPECT_EQ(read.m_Weather, 4);
                           });
    ExpectLayout<tWorldTimer>("timer", {0x0102030405060708}, CPacketBytes(109).I64(0x0102030405060708).Get(),
                              [](const tWorldTimer& read) { EXPECT_EQ(read.m_Value, 0x0102030405060708); });
    ExpectLayout<tSSVBridge>("bridge", {-1}, CPacketBytes(110).I64(-1).Get(),
                             [](const tSSVBridge& read) { EXPECT_EQ(read.m_Value, -1); });
    ExpectLayout<tMinuteDuration>("minute duration", {2000}, CPacketBytes(130).I32(2000).Get(),
                                  [](const tMinuteDuration& read) { EXPECT_EQ(read.m_Value, 2000); });
    ExpectLayout<tCameraInterior>("camera interior", {7}, CPacketBytes(151).U8(7).Get(),
                                  [](const tCameraInterior& read) { EXPECT_EQ(read.m_Value, 7); });
    ExpectLayout<tTrainers>("trainers", {1}, CPacketBytes(153).U8(1).Get(),
                            [](const tTrainers& read) { EXPECT_EQ(read.m_Value, 1); });
}

// The colour field exists only when the flags announce it, and they announce it only for a colour.
TEST(GamePacketsTest, CameraFadeCarriesItsColourOnlyWhenThereIsOne)
{
    ExpectLayout<tCameraFade>("plain", {true, 1.0f, 0}, CPacketBytes(108).U8(1).F32(1.0f).Get(),
                              [](const tCameraFade& read)
                              {
                                  EXPECT_TRUE(read.m_bFadeIn);
                                  EXPECT_EQ(read.m_Colour, 0u);
                              });
    ExpectLayout<tCameraFade>("coloured", {false, 0.25f, 0xFF0000FF},
                              CPacketBytes(108).U8(2).F32(0.25f).U32(0xFF0000FF).Get(),
                              [](const tCameraFade& read)
                              {
                                  EXPECT_FALSE(read.m_bFadeIn);
                                  EXPECT_EQ(read.m_Duration, 0.25f);
                                  EXPECT_EQ(read.m_Colour, 0xFF0000FFu);
                              });
}

TEST(GamePacketsTest, SessionPackets)
{
    // The relayed bytes are the rest of the packet: every cut after the two numbers is a packet too.
    ExpectLayout<tClientRelay>("relay", {3, 9, "xyz"}, CPacketBytes(133).U16(3).U16(9).Bytes("xyz").Get(),
                               [](const tClientRelay& read)
                               {
                                   EXPECT_EQ(read.m_Index, 3);
                                   EXPECT_EQ(read.m_Length, 9);
                                   EXPECT_EQ(read.m_Bytes, "xyz");
                               },
                               {4, 5, 6});
    ExpectLayout<tClientValueRelay>("value relay", {77, {3, 2, "ab"}},
                                    CPacketBytes(143).U16(77).U16(3).U16(2).Bytes("ab").Get(),
                                    [](const tClientValueRelay& read)
                                    {
                                        EXPECT_EQ(read.m_Value, 77);
                                        EXPECT_EQ(read.m_Relay.m_Bytes, "ab");
                                    },
                                    {6, 7});
    ExpectLayout<tQuickMatchAnswer>("quick match answer", {-3}, CPacketBytes(134).I32(-3).Get(),
                                    [](const tQuickMatchAnswer& read) { EXPECT_EQ(read.m_Value, -3); });
    ExpectLayout<tQuickMatch>("quick match", {8, -3}, CPacketBytes(135).I32(8).I32(-3).Get(),
                              [](const tQuickMatch& read)
                              {
                                  EXPECT_EQ(read.m_Mode, 8);
                                  EXPECT_EQ(read.m_Number, -3);
                              });
    ExpectLayout<tHostSession>("host session", {1, 2}, CPacketBytes(136).I32(1).I32(2).Get(),
                               [](const tHostSession& read) { EXPECT_EQ(read.m_Number, 2); });
    tJoinSession join;
    join.m_Session = {4, 5};
    join.m_Index = 6;
    ExpectLayout<tJoinSession>("join session", join, CPacketBytes(137).I32(4).I32(5).I32(6).Get(),
                               [](const tJoinSession& read)
                               {
                                   EXPECT_EQ(read.m_Session.m_Mode, 4);
                                   EXPECT_EQ(read.m_Index, 6);
                               });
    ExpectLayout<tSessionState>("session state", {9, 2, -3}, CPacketBytes(138).U8(9).U8(2).U8(0xFD).Get(),
                                [](const tSessionState& read)
                                {
                                    EXPECT_EQ(read.m_Number, 2);
                                    EXPECT_EQ(read.m_Mode, -3);
                                });
    ExpectLayout<tQuickMatchRequest>("quick match request", {-1}, CPacketBytes(139).U8(0xFF).Get(),
                                     [](const tQuickMatchRequest& read) { EXPECT_EQ(read.m_Value, -1); });
    ExpectLayout<tSessionInfoRequest>("session info request", {300}, CPacketBytes(141).U16(300).Get(),
                                      [](const tSessionInfoRequest& read) { EXPECT_EQ(read.m_Value, 300); });
    ExpectLayout<tSessionNumber>("session number", {5}, CPacketBytes(152).U8(5).Get(),
                                 [](const tSessionNumber& read) { EXPECT_EQ(read.m_Value, 5); });
    ExpectLayout<tSessionInfo>("session info", {1, "abc"}, CPacketBytes(140).U8(1).U8(3).Bytes("abc").Get(),
                               [](const tSessionInfo& read) { EXPECT_EQ(read.m_Info, "abc"); });
    ExpectLayout<tSessionInfo>("no session info", {0, ""}, CPacketBytes(140).U8(0).Get(),
                               [](const tSessionInfo& read) { EXPECT_TRUE(read.m_Info.empty()); });
    tSessionInfoAnswer answer;
    answer.m_Index = 2;
    answer.m_Info = {1, "hi"};
    ExpectLayout<tSessionInfoAnswer>(
        "session info answer", answer, CPacketBytes(142).U16(2).U8(1).U8(2).Bytes("hi").Get(),
        [](const tSessionInfoAnswer& read) { EXPECT_EQ(read.m_Info.m_Info, "hi"); });
    tSessionInfo tooLong{1, std::string(256, 'x')};
    EXPECT_FALSE(NewGamePacket(tooLong)) << "a length byte holds at most 255";
}

// The game actions: the same records go from the syncer to the server and from the server to the others.
TEST(GamePacketsTest, GameActionPackets)
{
    ExpectLayout<tPedVehicleAction>("enter", {7, 2, 9}, CPacketBytes(106).I32(7).U8(2).I32(9).Get(),
                                    [](const tPedVehicleAction& read)
                                    {
                                        EXPECT_EQ(read.m_PedId, 7);
                                        EXPECT_EQ(read.m_Action, 2);
                                        EXPECT_EQ(read.m_VehicleId, 9);
                                    });
    ExpectLayout<tPedVehicleAction>("enter the other way", {7, 3, -4},
                                    CPacketBytes(106).I32(7).U8(3).I32(-4).Get(),
                                    [](const tPedVehicleAction& read) { EXPECT_EQ(read.m_VehicleId, -4); });
    // Only the ways in carry a vehicle, whatever the record holds.
    ExpectLayout<tPedVehicleAction>("exit", {7, 1, 9}, CPacketBytes(106).I32(7).U8(1).Get(),
                                    [](const tPedVehicleAction& read)
                                    {
                                        EXPECT_EQ(read.m_Action, 1);
                                        EXPECT_EQ(read.m_VehicleId, -1);
                                    });
    ExpectLayout<tPedWasted>("wasted", {7, -1, 200, 3}, CPacketBytes(107).I32(7).I32(-1).U8(200).U8(3).Get(),
                             [](const tPedWasted& read)
                             {
                                 EXPECT_EQ(read.m_PedId, 7);
                                 EXPECT_EQ(read.m_OtherId, -1);
                                 EXPECT_EQ(read.m_ValueA, 200);
                                 EXPECT_EQ(read.m_ValueB, 3);
                             });
    ExpectLayout<tVehicleRelaySwitch>("relay switch", {9, 1}, CPacketBytes(121).I32(9).U8(1).Get(),
                                      [](const tVehicleRelaySwitch& read) { EXPECT_EQ(read.m_Value, 1); });
    ExpectLayout<tPedFall>("fall", {7, -2, 70000, -3},
                           CPacketBytes(123).I32(7).I32(-2).I32(70000).U8(0xFD).Get(),
                           [](const tPedFall& read)
                           {
                               EXPECT_EQ(read.m_ValueA, -2);
                               EXPECT_EQ(read.m_ValueB, 70000);
                               EXPECT_EQ(read.m_ValueC, -3);
                           });
    ExpectLayout<tPedJump>("jump", {7}, CPacketBytes(124).I32(7).Get(),
                           [](const tPedJump& read) { EXPECT_EQ(read.m_NetworkId, 7); });
    ExpectLayout<tPedCrouch>("crouch", {7}, CPacketBytes(125).I32(7).Get(), [](const tPedCrouch&) {});
    ExpectLayout<tPedUncrouch>("uncrouch", {7}, CPacketBytes(126).I32(7).Get(), [](const tPedUncrouch&) {});
    ExpectLayout<tPedAction>("ped action", {7, 250, -1, 65536},
                             CPacketBytes(128).I32(7).U8(250).I32(-1).I32(65536).Get(),
                             [](const tPedAction& read)
                             {
                                 EXPECT_EQ(read.m_ValueA, 250);
                                 EXPECT_EQ(read.m_ValueB, -1);
                                 EXPECT_EQ(read.m_ValueC, 65536);
                             });
    ExpectLayout<tPickupCollected>("pickup collected", {12, 7}, CPacketBytes(132).I32(12).I32(7).Get(),
                                   [](const tPickupCollected& read)
                                   {
                                       EXPECT_EQ(read.m_PickupId, 12);
                                       EXPECT_EQ(read.m_PedId, 7);
                                   });
    ExpectLayout<tPedByteA>("ped byte 144", {7, 5}, CPacketBytes(144).I32(7).U8(5).Get(),
                            [](const tPedByteA& read) { EXPECT_EQ(read.m_Value, 5); });
    ExpectLayout<tPedByteB>("ped byte 145", {7, 6}, CPacketBytes(145).I32(7).U8(6).Get(),
                            [](const tPedByteB& read) { EXPECT_EQ(read.m_Value, 6); });
    ExpectLayout<tPedBytes>("ped bytes", {7, {1, 2, 3, 255}},
                            CPacketBytes(146).I32(7).U8(1).U8(2).U8(3).U8(255).Get(),
                            [](const tPedBytes& read) {
                                EXPECT_EQ(read.m_Bytes, (std::array<uint8_t, 4>{1, 2, 3, 255}));
                            });
    ExpectLayout<tPedSignal>("ped signal", {7}, CPacketBytes(148).I32(7).Get(), [](const tPedSignal&) {});
}

// Packet 147 carries its two vectors for kind 2 only.
TEST(GamePacketsTest, PedVectorsCarryVectorsForKindTwoOnly)
{
    tPedVectors plain;
    plain.m_Kind = 1;
    plain.m_NetworkId = 7;
    plain.m_VectorA = {9.0f, 9.0f, 9.0f};
    plain.m_Value = 2.0f;
    ExpectLayout<tPedVectors>("kind 1", plain, CPacketBytes(147).U8(1).I32(7).F32(2.0f).Get(),
                              [](const tPedVectors& read)
                              {
                                  EXPECT_EQ(read.m_Kind, 1);
                                  EXPECT_EQ(read.m_NetworkId, 7);
                                  EXPECT_EQ(read.m_Value, 2.0f);
                              });
    tPedVectors vectors = plain;
    vectors.m_Kind = 2;
    vectors.m_VectorA = {1.0f, 2.0f, 3.0f};
    vectors.m_VectorB = {-4.0f, 5.5f, 0.25f};
    vectors.m_Value = 0.5f;
    ExpectLayout<tPedVectors>(
        "kind 2", vectors, CPacketBytes(147).U8(2).I32(7).Vec(1, 2, 3).Vec(-4, 5.5f, 0.25f).F32(0.5f).Get(),
        [](const tPedVectors& read)
        {
            EXPECT_EQ(read.m_VectorA, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
            EXPECT_EQ(read.m_VectorB, (std::array<float, 3>{-4.0f, 5.5f, 0.25f}));
            EXPECT_EQ(read.m_Value, 0.5f);
        });
}

// A client's element: its number and token, then bytes only the element type reads, to the end of the
// packet; so any cut after the token still reads, as a shorter element.
TEST(GamePacketsTest, ClientElementsAndTheAnswer)
{
    std::string element("\x01\x02\x03", 3);
    const std::set<size_t> shorterElements = {12, 13, 14};
    ExpectLayout<tClientVehicle>(
        "client vehicle", {5, 0x1122334455667788, element},
        CPacketBytes(111).I32(5).U32(0x55667788).U32(0x11223344).Bytes(element).Get(),
        [&](const tClientVehicle& read)
        {
            EXPECT_EQ(read.m_ClientReference, 5);
            EXPECT_EQ(read.m_Token, 0x1122334455667788u);
            EXPECT_EQ(read.m_ElementData, element);
        },
        shorterElements);
    ExpectLayout<tClientPed>("client ped", {-2, 1, ""}, CPacketBytes(116).I32(-2).U32(1).U32(0).Get(),
                             [](const tClientPed& read)
                             {
                                 EXPECT_EQ(read.m_ClientReference, -2);
                                 EXPECT_TRUE(read.m_ElementData.empty());
                             });
    ExpectLayout<tClientElementAnswer>(
        "answer", {142, 5, 0x1122334455667788, -1},
        CPacketBytes(112).I32(142).I32(5).U32(0x55667788).U32(0x11223344).I32(-1).Get(),
        [](const tClientElementAnswer& read)
        {
            EXPECT_EQ(read.m_ElementType, 142);
            EXPECT_EQ(read.m_ClientReference, 5);
            EXPECT_EQ(read.m_Token, 0x1122334455667788u);
            EXPECT_EQ(read.m_NetworkId, -1);
        });
}
} // namespace
