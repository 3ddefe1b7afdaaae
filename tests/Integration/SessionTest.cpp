#include "ServerProcess.h"

#include <testclient/CTestClient.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CRC32Hash.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Zenthic3D;

namespace
{
constexpr uint32_t WAIT = 5000;

// A server on a free port with one Lua resource "mode" running `script`.
class SessionTest : public ::testing::Test
{
protected:
    void Start(const std::string& script, const std::string& settings = "")
    {
        m_Port = FindFreeUdpPort();
        m_Server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(m_Port) + "</port>\n" +
                                             settings +
                                             "<resources><resource src=\"mode\"/></resources>\n</server>\n");
        m_Server.WriteFile("resources/mode/meta.xml",
                           "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_Server.WriteFile("resources/mode/main.lua", script);
        m_Server.Start();
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    std::unique_ptr<CTestClient> Join(const std::string& name, const tConnectOptions& options = {})
    {
        auto client = std::make_unique<CTestClient>();
        EXPECT_TRUE(client->Connect("127.0.0.1", m_Port, name, options)) << name;
        return client;
    }

    void TearDown() override
    {
        if (m_Server.GetOutput().find("Server is now listening") != std::string::npos)
        {
            m_Server.WriteInput("quit\n");
            EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
        }
    }

    ServerProcess m_Server;
    uint16_t m_Port = 0;
};

TEST_F(SessionTest, AClientIsAdmittedAndJoinsWithTheSessionPacketsInOrder)
{
    Start("addEventHandler('OnPlayerJoin', function(e, c) print('join ' .. c.name .. ' ' .. c.index) end)\n"
          "addEventHandler('OnPlayerJoined', function(e, c) print('joined ' .. c.name) end)\n",
          "<servername>Test Server</servername><gamemode>Race</gamemode>"
          "<cvar name=\"gravity\" value=\"0.008\"/>");
    auto ann = Join("Ann");
    ASSERT_NE(ann->WaitFor<tSessionStart>(WAIT), nullptr);
    std::vector<uint32_t> types;
    for (const tServerRecord& record : ann->GetRecords())
        types.push_back(record.m_Type);
    EXPECT_EQ(types, (std::vector<uint32_t>{149, 30, 2, 17, 29, 19}));
    const auto& records = ann->GetRecords();
    const tFileVerificationRequest* verification = records[0].Get<tFileVerificationRequest>();
    ASSERT_NE(verification, nullptr);
    EXPECT_TRUE(verification->m_Paths.empty());
    const tConfigVars* variables = records[1].Get<tConfigVars>();
    ASSERT_NE(variables, nullptr);
    EXPECT_EQ(variables->m_Variables,
              (std::vector<std::pair<std::string, std::string>>{{"gravity", "0.008"}}));
    const tSessionAccepted* accepted = records[2].Get<tSessionAccepted>();
    EXPECT_EQ(accepted->m_MachineIndex, 0);
    EXPECT_EQ(accepted->m_SyncInterval, 30);
    EXPECT_EQ(accepted->m_SyncMethod, 1);
    EXPECT_EQ(records[3].Get<tGameMode>()->m_Text, "Race");
    EXPECT_EQ(records[4].Get<tServerName>()->m_Text, "Test Server");
    const tSessionStart* start = records[5].Get<tSessionStart>();
    EXPECT_EQ(start->m_PlayerLimit, 32);
    ASSERT_EQ(start->m_Machines.size(), 2u) << "the client itself and the console";
    EXPECT_EQ(start->m_Machines[0].m_Name, "Ann");
    EXPECT_EQ(start->m_Machines[1].m_Index, 255);
    EXPECT_EQ(start->m_Machines[1].m_Name, "Console");
    EXPECT_EQ(start->m_Machines[1].m_Flags,
              tMachineRecord::FLAG_ADMINISTRATOR | tMachineRecord::FLAG_CONSOLE);

    size_t from = ann->GetRecords().size();
    ann->Ready();
    const tResourcesStarted* resources = ann->WaitFor<tResourcesStarted>(WAIT, from);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->m_Resources.size(), 1u);
    EXPECT_NE(ann->WaitFor<tJoinComplete>(WAIT, from), nullptr);
    // The world as it is, in order, between the running resources and the end of the join; the bridge
    // because this is GTA III.
    std::vector<uint32_t> joinTypes;
    for (size_t index = from; index < ann->GetRecords().size(); ++index)
        joinTypes.push_back(ann->GetRecords()[index].m_Type);
    EXPECT_EQ(joinTypes, (std::vector<uint32_t>{8, 130, 103, 104, 109, 110, 5, 14}));
    const tWeather* weather = ann->WaitFor<tWeather>(WAIT, from);
    ASSERT_NE(weather, nullptr);
    EXPECT_TRUE(weather->m_bForce);
    EXPECT_EQ(ann->WaitFor<tMinuteDuration>(WAIT, from)->m_Value, 1000);
    EXPECT_TRUE(m_Server.WaitForOutput("join Ann 0")) << m_Server.GetOutput();
    EXPECT_TRUE(m_Server.WaitForOutput("joined Ann")) << m_Server.GetOutput();

    from = ann->GetRecords().size();
    auto bob = Join("Bob");
    const tMachinesAdded* added = ann->WaitFor<tMachinesAdded>(WAIT, from);
    ASSERT_NE(added, nullptr) << "the others hear of a new client";
    EXPECT_EQ(added->m_Machines[0].m_Name, "Bob");
    EXPECT_EQ(added->m_Machines[0].m_Index, 1);
}

struct tRefusal
{
    const char* m_Name;
    tConnectOptions m_Options;
    uint32_t m_Reason;
    const char* m_Log;
};

TEST_F(SessionTest, RefusalsCarryTheirReasonAndMessage)
{
    Start("server.banIP('10.9.9.9', 0)\n", "<password>secret</password>");
    tConnectOptions right;
    right.m_Password = "secret";
    tConnectOptions protocol = right;
    protocol.m_Protocol = 28;
    tConnectOptions old = right;
    old.m_Version = {0, 9, 9, 9};
    tConnectOptions wrongPassword = right;
    wrongPassword.m_Password = "guess";
    tConnectOptions wrongGame = right;
    wrongGame.m_Game = 2;
    auto thirtyOne = Join("ThisNameIsExactlyThirtyOneBytes", right);
    EXPECT_NE(thirtyOne->WaitFor<tSessionStart>(WAIT), nullptr) << "31 bytes are allowed";
    const std::vector<tRefusal> refusals = {
        {"Ann", protocol, 2, "revoked connection [UNSUPPORTED CLIENT]"},
        {"Ann", old, 2, "revoked connection [UNSUPPORTED CLIENT]"},
        {"ThisNameIsLongerThanThirtyOneBye", right, 9, "revoked connection [INVALID NICKNAME]"},
        {"Ann", wrongGame, 3, "CONNECT: Ann revoked connection [WRONG GAME]"},
        {"console", right, 12, "CONNECT: console revoked connection [NICKNAME IN USE]"},
        // Last: after a wrong password the address backs off, and its next connects fail the same way.
        {"Ann", wrongPassword, 4, "revoked connection [WRONG PASSWORD]"},
    };
    for (const tRefusal& refusal : refusals)
    {
        auto client = Join(refusal.m_Name, refusal.m_Options);
        std::optional<uint32_t> reason = client->WaitForDisconnect(WAIT);
        ASSERT_TRUE(reason.has_value()) << refusal.m_Log;
        EXPECT_EQ(*reason, refusal.m_Reason) << refusal.m_Log;
        EXPECT_TRUE(m_Server.WaitForOutput(refusal.m_Log)) << refusal.m_Log;
    }
    EXPECT_TRUE(m_Server.WaitForOutput("CONNECT: 127.0.0.1 (28) revoked connection [UNSUPPORTED CLIENT]"));
}

TEST_F(SessionTest, NamesWithControlCharactersOrBrokenUtf8AreInvalidNicknames)
{
    Start("");
    const std::vector<std::string> refused = {
        "Esc\x1b[2J",       "New\nLine",
        "Tab\tName",        "Del\x7f",
        "\xff\xfe",         "Cut\xc3",
        "Overlong\xc0\xaf", "Surrogate\xed\xa0\x80",
        "C1\xc2\x9b",       "Beyond\xf4\x90\x80\x80",
    };
    for (const std::string& name : refused)
    {
        auto client = Join(name);
        EXPECT_EQ(client->WaitForDisconnect(WAIT), std::optional<uint32_t>(9))
            << testing::PrintToString(name);
    }
    EXPECT_TRUE(m_Server.WaitForOutput("CONNECT: 127.0.0.1 revoked connection [INVALID NICKNAME]"));
    EXPECT_EQ(m_Server.GetOutput().find('\x1b' + std::string("[2J")), std::string::npos);
    for (const std::string& name : {std::string("Zo\xc3\xab"), std::string("\xe5\x90\x8d\xe5\x89\x8d"),
                                    std::string("Smile\xf0\x9f\x98\x80")})
    {
        auto client = Join(name);
        const tSessionStart* start = client->WaitFor<tSessionStart>(WAIT);
        ASSERT_NE(start, nullptr) << testing::PrintToString(name);
        EXPECT_TRUE(std::any_of(start->m_Machines.begin(), start->m_Machines.end(),
                                [&](const tMachineRecord& machine) { return machine.m_Name == name; }));
    }
}

TEST_F(SessionTest, AFullServerAndABannedAddressAreRefused)
{
    Start("addCommandHandler('banme', function(c, p, client) server.banIP(client.ip, 0) client:disconnect() "
          "end)\n",
          "<maxplayers>1</maxplayers>");
    auto first = Join("First");
    ASSERT_NE(first->WaitFor<tSessionStart>(WAIT), nullptr);
    auto second = Join("Second");
    EXPECT_EQ(second->WaitForDisconnect(WAIT), std::optional<uint32_t>(1));
    EXPECT_TRUE(m_Server.WaitForOutput("CONNECT: Second revoked connection [SERVER FULL]"));
    first->Ready();
    first->Command("banme", "");
    EXPECT_EQ(first->WaitForDisconnect(WAIT), std::optional<uint32_t>(13)) << "disconnected by a script";
    auto again = Join("First");
    EXPECT_EQ(again->WaitForDisconnect(WAIT), std::optional<uint32_t>(7));
    EXPECT_TRUE(m_Server.WaitForOutput("CONNECT: 127.0.0.1 revoked connection [BANNED]"));
}

TEST_F(SessionTest, LeavingWithReasonTwelveEndsTheSession)
{
    Start("addEventHandler('OnPlayerQuit', function(e, c, r) print('quit ' .. c.name .. ' ' .. r) end)\n",
          "<maxplayers>1</maxplayers>");
    auto first = Join("First");
    ASSERT_NE(first->WaitFor<tSessionStart>(WAIT), nullptr);
    first->Leave(12);
    EXPECT_TRUE(m_Server.WaitForOutput("quit First 12")) << m_Server.GetOutput();
    auto next = Join("Next");
    EXPECT_NE(next->WaitFor<tSessionStart>(WAIT), nullptr) << "the slot and the player count were freed";
    next->Leave();
    EXPECT_TRUE(m_Server.WaitForOutput("quit Next 6")) << "a leave without reason counts as 6";
}

TEST_F(SessionTest, AKeptClientOfAPlayerWhoLeftReachesNobody)
{
    Start(R"(
local first
addEventHandler('OnPlayerQuit', function(e, c, r) print('quit ' .. c.name) end)
addEventHandler('OnPlayerJoined', function(e, c)
    if not first then first = c return end
    messageClient('to the first', first)
    triggerNetworkEvent('ForTheFirst', first)
    first:disconnect()
    print('first ping ' .. first.ping)
    messageClient('welcome ' .. c.name, c)
end)
)");
    auto ann = Join("Ann");
    ASSERT_NE(ann->WaitFor<tSessionStart>(WAIT), nullptr);
    ann->Ready();
    ASSERT_NE(ann->WaitFor<tJoinComplete>(WAIT), nullptr);
    ann->Disconnect();
    ASSERT_TRUE(m_Server.WaitForOutput("quit Ann"));
    // The transport hands Ann's peer to the next connection.
    auto bob = Join("Bob");
    ASSERT_NE(bob->WaitFor<tSessionStart>(WAIT), nullptr);
    bob->Ready();
    const tServerRecord* welcome =
        bob->WaitFor([](const tServerRecord& record)
                     { return record.Is<tChat>() && record.Get<tChat>()->m_Text == "welcome Bob"; },
                     WAIT);
    ASSERT_NE(welcome, nullptr) << "Bob was sent away in Ann's name";
    EXPECT_TRUE(m_Server.WaitForOutput("first ping -1"));
    for (const tServerRecord& record : bob->GetRecords())
    {
        EXPECT_FALSE(record.Is<tChat>() && record.Get<tChat>()->m_Text == "to the first");
        EXPECT_FALSE(record.Is<tNetworkEvent>());
        EXPECT_FALSE(record.Is<tDisconnected>());
    }
}

TEST_F(SessionTest, ChatCommandsEventsAndKeysFromClients)
{
    Start(R"(
addEventHandler('OnPlayerChat', function(e, c, text) if text == 'secret' then e:preventDefault() end end)
addCommandHandler('hello', function(command, parameters, client) print('hello from ' .. client.name .. ' [' .. parameters .. ']') end)
addNetworkHandler('Ping', function(client, a, b) print('ping ' .. client.name .. ' ' .. a .. ' ' .. b) triggerNetworkEvent('Pong', client, a + b) end)
bindKey(65, 1, function(event, client) print('key ' .. event.keyCode .. ' from ' .. client.name) end)
)");
    auto ann = Join("Ann");
    ASSERT_NE(ann->WaitFor<tSessionStart>(WAIT), nullptr);
    ann->Ready();
    ASSERT_NE(ann->WaitFor<tJoinComplete>(WAIT), nullptr);
    size_t from = ann->GetRecords().size();
    ann->Chat("secret");
    ann->Chat("hi");
    const tChat* chat = ann->WaitFor<tChat>(WAIT, from);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->m_Text, "Ann: hi") << "the prevented line leaves no trace";
    EXPECT_EQ(chat->m_Colour, 1u);
    EXPECT_TRUE(m_Server.WaitForOutput("Ann: hi"));
    EXPECT_EQ(m_Server.GetOutput().find("Ann: secret"), std::string::npos);

    ann->Command("HELLO", "there");
    EXPECT_TRUE(m_Server.WaitForOutput("hello from Ann [there]")) << m_Server.GetOutput();
    ann->Command("quit", "");
    CArgumentArray arguments;
    arguments.AddNumber(int32_t{2});
    arguments.AddNumber(int32_t{3});
    from = ann->GetRecords().size();
    ann->NetworkEvent("PING", arguments);
    EXPECT_TRUE(m_Server.WaitForOutput("ping Ann 2 3")) << m_Server.GetOutput();
    const tNetworkEvent* pong = ann->WaitFor<tNetworkEvent>(WAIT, from);
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->m_Name, "Pong");
    ASSERT_EQ(pong->m_pArguments->GetCount(), 1u);
    int32_t sum = 0;
    pong->m_pArguments->GetAt(0)->ToNumber(sum);
    EXPECT_EQ(sum, 5);
    ann->NetworkEvent("Nobody", CArgumentArray());
    EXPECT_TRUE(m_Server.WaitForOutput("Network event Nobody not bound serverside"));
    ann->KeyEvent(true, 4, 65, 0, 0);
    ann->KeyEvent(false, 4, 65, 0, 0);
    EXPECT_TRUE(m_Server.WaitForOutput("key 65 from Ann")) << m_Server.GetOutput();
    EXPECT_EQ(m_Server.GetOutput().find("Server shutting down"), std::string::npos)
        << "a client without administrator rights cannot run quit";
}

TEST_F(SessionTest, TheConsoleChatsAndAnnouncesResources)
{
    Start("addCommandHandler('rename', function() server.name = string.rep('n', 100) end)\n");
    m_Server.WriteFile("resources/extra/meta.xml", "<meta/>");
    auto ann = Join("Ann");
    ASSERT_NE(ann->WaitFor<tSessionStart>(WAIT), nullptr);
    size_t from = ann->GetRecords().size();
    m_Server.WriteInput("say hello\n");
    const tChat* chat = ann->WaitFor<tChat>(WAIT, from);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->m_Text, "Console: hello");
    EXPECT_TRUE(m_Server.WaitForOutput("Console: hello"));

    from = ann->GetRecords().size();
    m_Server.WriteInput("stop mode\n");
    const tResourceStopped* stopped = ann->WaitFor<tResourceStopped>(WAIT, from);
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->m_Key, CRC32Hash::Calculate("mode"));
    from = ann->GetRecords().size();
    m_Server.WriteInput("start MODE\n");
    const tResourcesStarted* started = ann->WaitFor<tResourcesStarted>(WAIT, from);
    ASSERT_NE(started, nullptr);
    ASSERT_EQ(started->m_Resources.size(), 1u);
    EXPECT_EQ(started->m_Resources[0].m_Name, "mode");

    from = ann->GetRecords().size();
    m_Server.WriteInput("rename\n");
    const tServerName* name = ann->WaitFor<tServerName>(WAIT, from);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->m_Text, std::string(63, 'n'));
}
} // namespace

namespace
{
// Well-formed payloads of every packet a client sends, cut below at every byte by the flood test.
std::vector<std::pair<uint32_t, std::string>> ClientPayloads()
{
    auto u32 = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    return {
        {1, u32(29) + u32(1) + u32(0) + u32(0) + u32(0) + std::string("\x00\x03\x00Zed\x01", 7)},
        {6, u32(2) + "hi"},
        {7, u32(5) + "hello" + u32(3) + "you"},
        {10, std::string("\x04Ping\x02\x04\x02\x00\x00\x00\x04\x03\x00\x00\x00", 15)},
        {27, std::string("\x01\x04\x00\x00\x00\x41\x00\x00\x00\x00\x00\x00\x00\x00\x00", 15)},
        {33, std::string("\x01", 1)},
        {4, std::string("\x01\x00\x08\x00\x01\x00\x00\x00\x05\x00\x00\x00", 12)},
        {999, "unknown type"},
        // Last: a leave, even a cut one, ends the session.
        {16, u32(3)},
    };
}
} // namespace

TEST_F(SessionTest, FloodsAndCutPacketsLeaveTheServerServing)
{
    Start("addNetworkHandler('Ping', function(client, a, b) end)\n"
          "addCommandHandler('hello', function(command, parameters, client) end)\n");
    auto flooder = Join("Flooder");
    ASSERT_NE(flooder->WaitFor<tSessionStart>(WAIT), nullptr);
    flooder->Ready();
    CArgumentArray arguments;
    arguments.AddNumber(int32_t{1});
    for (int i = 0; i < 300; ++i)
    {
        flooder->Chat("flood " + std::to_string(i));
        flooder->Command("hello", "again");
        flooder->NetworkEvent("Ping", arguments);
    }
    const tServerRecord* last = flooder->WaitFor(
        [](const tServerRecord& record)
        { return record.Is<tChat>() && record.Get<tChat>()->m_Text == "Flooder: flood 299"; },
        WAIT);
    EXPECT_NE(last, nullptr) << "every chat line of the flood is relayed";
    for (const auto& packet : ClientPayloads())
    {
        for (size_t length = 0; length < packet.second.size(); ++length)
            flooder->SendRaw(packet.first, packet.second.substr(0, length));
    }
    flooder->Service(200);
    EXPECT_TRUE(m_Server.WaitForOutput("Failed to read network arguments for network event Ping."));
    // A fresh client still gets through and is heard by everyone.
    auto witness = Join("Witness");
    ASSERT_NE(witness->WaitFor<tSessionStart>(WAIT), nullptr) << m_Server.GetOutput().substr(0, 3000);
    size_t from = witness->GetRecords().size();
    witness->Chat("still here");
    const tServerRecord* line = witness->WaitFor(
        [](const tServerRecord& record)
        { return record.Is<tChat>() && record.Get<tChat>()->m_Text == "Witness: still here"; },
        WAIT, from);
    EXPECT_NE(line, nullptr);
}
