// The game server's own packets and members: the file verification gate, GTA IV's sessions, the camera,
// trainers and session functions of clients, the game's server settings and constants.
#include "../Scripting/NativeCallHarness.h"
#include "../Support/PacketBytes.h"
#include "ElementFixture.h"

#include <Server/CFileVerificationList.h>
#include <Server/CServerConfiguration.h>
#include <Server/EmbeddedArchive.h>

#include <Engine/CElementChunk.h>
#include <Engine/CFileSystem.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CMountedPath.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace Zenthic3D
{
namespace
{
// The log in memory and a folder standing for the one beside the executable; made before the server.
struct tLoggedContext
{
    tLoggedContext()
    {
        m_Context.GetLog().SetTimestampFormat("T");
        m_Context.GetLog().Open(m_pLog.Get());
        m_Folder = std::filesystem::temp_directory_path() /
                   ("vorn-gameserver-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Folder);
        m_Context.GetFileSystem()->Mount(new CMountedPath((m_Folder.string() + "/").c_str()));
        MountEmbeddedArchive(*m_Context.GetFileSystem());
        std::ofstream(m_Folder / "abc.bin", std::ios::binary) << "abc";
    }
    ~tLoggedContext() { std::filesystem::remove_all(m_Folder); }

    std::string Log() const
    {
        return std::string(reinterpret_cast<const char*>(m_pLog->GetData()), m_pLog->GetLength());
    }

    Strong<CUnlimitedStream> m_pLog{new CUnlimitedStream};
    Context m_Context;
    std::filesystem::path m_Folder;
};

// MD5("abc") as the client sends it: four little-endian words.
const CFileVerificationList::tDigest ABC_DIGEST = {0x98500190, 0xb04fd23c, 0x7d3f96d6, 0x727fe128};

std::unique_ptr<CElementChunk> Document(const std::string& text)
{
    Strong<CMemoryStream> stream(new CMemoryStream(text.data(), text.size()));
    return std::unique_ptr<CElementChunk>(CElementChunk::Load(stream.Get()));
}

class GameServerTest : public tLoggedContext, public ElementTest::CElementFixture
{
protected:
    GameServerTest() : m_Scripting(m_Manager.GetScripting()) {}

    void Receive(CNetMachine* client, uint32_t type, const std::string& payload)
    {
        Strong<CMemoryStream> stream(new CMemoryStream(payload.data(), payload.size()));
        m_Server.ProcessPacket({client->m_pPeer, 0}, type, stream.Get());
    }

    CGTAMachine* VerifiedClient(int32_t index)
    {
        CGTAMachine* client = AddClient(index);
        Receive(client, 149, CPacketBytes().U32(0).Get());
        EXPECT_TRUE(client->m_bFilesVerified);
        return client;
    }

    std::vector<std::string> Sent(uint32_t type, CNetMachine* client)
    {
        return m_Net.Payloads(type, client->m_pPeer);
    }

    // Game IV with its own multiplayer on, as its configuration gives by default.
    void UseNativeMultiplayer()
    {
        SetGameIV(true);
        m_Server.GetGameSettings().m_bIVNativeMultiplayer = true;
    }

    bool Parse(const std::string& body)
    {
        std::unique_ptr<CElementChunk> root = Document("<server>" + body + "</server>");
        return root && m_Server.ParseConfig(CServerConfiguration(root.release()));
    }

    CallOutcome Call(const char* path, const CArgumentArray& arguments)
    {
        return CallNative(m_Scripting, path, arguments);
    }

    CScripting& m_Scripting;
};

TEST_F(GameServerTest, NoGamePacketIsTakenBeforeTheFilesAreVerified)
{
    CGTAMachine* client = AddClient(0);
    Receive(client, GAME_PACKET_ELEMENTS_ENABLED, CPacketBytes().U8(0).Get());
    EXPECT_TRUE(client->m_bElementsEnabled) << "ignored before verification";
    Receive(client, GAME_PACKET_SESSION_NUMBER, CPacketBytes().U8(4).Get());
    EXPECT_FALSE(client->m_bInSession);

    Receive(client, 149, CPacketBytes().U32(0).Get());
    EXPECT_TRUE(client->m_bFilesVerified) << "an empty list is verified by a count of 0";
    Receive(client, GAME_PACKET_ELEMENTS_ENABLED, CPacketBytes().U8(0).Get());
    EXPECT_FALSE(client->m_bElementsEnabled);
    Receive(client, 149, CPacketBytes().U32(7).Get());
    EXPECT_TRUE(m_Net.m_Disconnects.empty()) << "a second answer is ignored";
}

TEST_F(GameServerTest, DigestsMustMatchTheListOneForOne)
{
    ASSERT_TRUE(m_Server.AddFileToAnticheat("data/handling.cfg", "/abc.bin"));
    EXPECT_NE(Log().find("Adding anticheat file /abc.bin. Game path: data/handling.cfg"), std::string::npos);
    ASSERT_EQ(m_Server.GetFileVerificationList().GetEntries().size(), 1u);
    EXPECT_EQ(m_Server.GetFileVerificationList().GetEntries()[0].m_Digest, ABC_DIGEST);

    CPacketBytes right;
    right.U32(1);
    for (uint32_t word : ABC_DIGEST)
        right.U32(word);
    struct tCase
    {
        const char* m_Name;
        std::string m_Payload;
        const char* m_Log;
    } cases[] = {
        {"no digests", CPacketBytes().U32(0).Get(), "revoked connection [CRC CHECK FAILED]"},
        {"two digests", CPacketBytes().U32(2).Fill(32, 0).Get(), "revoked connection [CRC CHECK FAILED]"},
        {"a wrong digest", CPacketBytes().U32(1).U32(ABC_DIGEST[0]).U32(1).U32(2).U32(3).Get(),
         "revoked connection [CRC CHECK FAILED - data/handling.cfg]"},
        {"cut short", CPacketBytes().U32(1).U32(ABC_DIGEST[0]).Get(),
         "revoked connection [CRC CHECK FAILED]"},
        {"no count", "", "revoked connection [CRC CHECK FAILED]"},
        {"the right digest", right.Get(), nullptr},
    };
    int32_t index = 0;
    for (const tCase& c : cases)
    {
        size_t logStart = Log().size();
        m_Net.m_Disconnects.clear();
        CGTAMachine* client = AddClient(index++);
        Receive(client, 149, c.m_Payload);
        EXPECT_EQ(client->m_bFilesVerified, c.m_Log == nullptr) << c.m_Name;
        if (c.m_Log)
        {
            EXPECT_NE(Log().find(std::string("CONNECT: 0.0.0.0 ") + c.m_Log, logStart), std::string::npos)
                << c.m_Name << Log();
            EXPECT_EQ(m_Net.m_Disconnects, (std::vector<std::pair<void*, uint32_t>>{{client->m_pPeer, 14}}))
                << c.m_Name;
        }
        else
            EXPECT_TRUE(m_Net.m_Disconnects.empty()) << c.m_Name;
    }
}

TEST_F(GameServerTest, TheAnticheatElementListsItsFilesFromTheFirstFileOn)
{
    std::unique_ptr<CElementChunk> anticheat = Document("<anticheat>"
                                                        "<other path=\"before\" src=\"/abc.bin\"/>"
                                                        "<file src=\"/abc.bin\"/>"
                                                        "<file path=\"b\"/>"
                                                        "<thing path=\"c\" src=\"/abc.bin\"/>"
                                                        "<file path=\"d\" src=\"\"/>"
                                                        "<file path=\"e\" src=\"/missing.bin\"/>"
                                                        "</anticheat>");
    ASSERT_TRUE(anticheat);
    CFileVerificationList list;
    list.Parse(*anticheat);
    EXPECT_EQ(list.GetGamePaths(), (std::vector<std::string>{"c"}));
    for (const char* message :
         {"Anticheat file in config without path attribute!",
          "Anticheat file b in config without src attribute!", "An anticheat file path is blank.",
          "Failed to read anticheat file /missing.bin."})
        EXPECT_NE(Log().find(message), std::string::npos) << message << "\n" << Log();
}

TEST_F(GameServerTest, SessionPacketsStoreWhatClientsReport)
{
    UseNativeMultiplayer();
    CGTAMachine* ann = VerifiedClient(0);
    CGTAMachine* bob = VerifiedClient(1);
    Receive(ann, 138, CPacketBytes().U8(9).U8(2).U8(3).Get());
    EXPECT_EQ(ann->m_SessionNumber, 2);
    EXPECT_EQ(ann->m_SessionMode, 3);
    Receive(ann, 138, CPacketBytes().U8(9).U8(0xFF).U8(0xFE).Get());
    EXPECT_EQ(ann->m_SessionNumber, -1) << "signed bytes";
    EXPECT_EQ(ann->m_SessionMode, -2);

    Receive(ann, 151, CPacketBytes().U8(7).Get());
    EXPECT_EQ(ann->GetCameraInterior(), 7);
    EXPECT_TRUE(Sent(151, ann).empty()) << "what the client reported is not sent back";
    Receive(ann, 152, CPacketBytes().U8(0xFB).Get());
    EXPECT_TRUE(ann->m_bInSession);
    EXPECT_EQ(ann->m_SessionNumber, -5);

    Receive(ann, 140, CPacketBytes().U8(1).U8(5).Bytes("hello").Get());
    Receive(bob, 141, CPacketBytes().U16(0).Get());
    EXPECT_EQ(Sent(142, bob),
              (std::vector<std::string>{CPacketBytes().U16(0).U8(1).U8(5).Bytes("hello").Get()}));
    Receive(ann, 140, CPacketBytes().U8(1).U8(10).Bytes("abc").Get());
    EXPECT_EQ(ann->m_SessionInfoLength, 5u) << "fewer bytes than announced change nothing";
    Receive(ann, 140, CPacketBytes().U8(0).Get());
    Receive(bob, 141, CPacketBytes().U16(0).Get());
    Receive(bob, 141, CPacketBytes().U16(300).Get());
    Receive(bob, 141, CPacketBytes().U16(7).Get());
    EXPECT_EQ(Sent(142, bob).size(), 2u) << "no answer about index 300 or an empty slot";
    EXPECT_EQ(Sent(142, bob).back(), CPacketBytes().U16(0).U8(0).Get());
}

TEST_F(GameServerTest, QuickMatchRequestsFollowTheConfiguredMode)
{
    UseNativeMultiplayer();
    CGTAMachine* ann = VerifiedClient(0);
    Receive(ann, 139, CPacketBytes().U8(0xFD).Get());
    EXPECT_EQ(Sent(135, ann), (std::vector<std::string>{CPacketBytes().I32(8).I32(-3).Get()}));
    EXPECT_EQ(ann->m_SessionMode, 8);
    EXPECT_EQ(ann->m_SessionNumber, -3);

    m_Server.GetGameSettings().m_IVGameMode = -1;
    Receive(ann, 139, CPacketBytes().U8(6).Get());
    EXPECT_EQ(Sent(134, ann), (std::vector<std::string>{CPacketBytes().I32(6).Get()}));
    EXPECT_EQ(ann->m_SessionMode, -1);
    EXPECT_EQ(ann->m_SessionNumber, 6);
}

TEST_F(GameServerTest, ClientsRelayToEachOtherWithinTheirSession)
{
    UseNativeMultiplayer();
    CGTAMachine* ann = VerifiedClient(0);
    CGTAMachine* bob = VerifiedClient(1);
    Receive(ann, 133, CPacketBytes().U16(1).U16(3).Bytes("xyz!").Get());
    ASSERT_EQ(Sent(133, bob), (std::vector<std::string>{CPacketBytes().U16(0).U16(3).Bytes("xyz!").Get()}))
        << "the sender's index replaces the target's; every remaining byte travels";
    EXPECT_EQ(m_Net.m_Sent.back().m_Flags, PACKET_UNSEQUENCED);
    EXPECT_EQ(m_Net.m_Sent.back().m_Channel, 2);
    Receive(ann, 143, CPacketBytes().U16(77).U16(1).U16(2).Bytes("ab").Get());
    EXPECT_EQ(Sent(143, bob),
              (std::vector<std::string>{CPacketBytes().U16(77).U16(0).U16(2).Bytes("ab").Get()}));

    struct tCase
    {
        const char* m_Name;
        std::string m_Payload;
    } refused[] = {
        {"length 0", CPacketBytes().U16(1).U16(0).Bytes("xyz").Get()},
        {"index 300", CPacketBytes().U16(300).U16(3).Bytes("xyz").Get()},
        {"empty slot", CPacketBytes().U16(9).U16(3).Bytes("xyz").Get()},
        {"cut short", CPacketBytes().U16(1).U8(3).Get()},
    };
    for (const tCase& c : refused)
        Receive(ann, 133, c.m_Payload);
    ann->m_bInSession = bob->m_bInSession = true;
    ann->m_SessionNumber = 1;
    bob->m_SessionNumber = 2;
    Receive(ann, 133, CPacketBytes().U16(1).U16(3).Bytes("xyz").Get());
    Receive(ann, 143, CPacketBytes().U16(77).U16(1).U16(2).Bytes("ab").Get());
    EXPECT_EQ(Sent(133, bob).size(), 1u);
    EXPECT_EQ(Sent(143, bob).size(), 1u) << "not between different sessions";
    bob->m_SessionNumber = 1;
    Receive(ann, 133, CPacketBytes().U16(1).U16(3).Bytes("xyz").Get());
    EXPECT_EQ(Sent(133, bob).size(), 2u) << "within one session";

    m_Server.GetGameSettings().m_bIVNativeMultiplayer = false;
    Receive(ann, 133, CPacketBytes().U16(1).U16(3).Bytes("xyz").Get());
    Receive(ann, 140, CPacketBytes().U8(1).U8(1).Bytes("q").Get());
    EXPECT_EQ(Sent(133, bob).size(), 2u) << "without GTA IV's multiplayer nothing is relayed";
    EXPECT_FALSE(ann->m_bSessionInfoPresent);
}

TEST_F(GameServerTest, ConfigurationSetsTheGameKeys)
{
    ASSERT_TRUE(Parse("<game>gta:sa</game><iv_nativemultiplayer>true</iv_nativemultiplayer>"
                      "<timesync>false</timesync><nametags>false</nametags>"));
    EXPECT_FALSE(m_Server.GetGameSettings().m_bIVNativeMultiplayer) << "GTA IV's key only counts for GTA IV";
    EXPECT_FALSE(m_Server.GetGameSettings().m_bTimeSync);
    EXPECT_TRUE(m_Server.GetGameSettings().m_bWeatherSync);
    EXPECT_FALSE(m_Server.GetGameSettings().m_bNameTags);
    EXPECT_EQ(m_Manager.GetWorld().GetClock().GetMinuteDuration(), 1.0);
}

TEST_F(GameServerTest, GTAIVDefaultsToItsOwnMultiplayerAndSlowerMinutes)
{
    ASSERT_TRUE(Parse("<game>gta:iv</game>"));
    EXPECT_TRUE(m_Server.GetGameSettings().m_bIVNativeMultiplayer);
    EXPECT_EQ(m_Server.GetGameSettings().m_IVGameMode, 8);
    EXPECT_EQ(m_Manager.GetWorld().GetClock().GetMinuteDuration(), 2.0);
    ASSERT_TRUE(
        Parse("<game>gta:iv</game><minuteduration>0.5</minuteduration><iv_gamemode>-1</iv_gamemode>"));
    EXPECT_EQ(m_Manager.GetWorld().GetClock().GetMinuteDuration(), 0.5);
    EXPECT_EQ(m_Server.GetGameSettings().m_IVGameMode, -1);
}

TEST_F(GameServerTest, FadeCameraSendsTheColourOnlyWhenThereIsOne)
{
    CGTAMachine* client = VerifiedClient(0);
    struct tCase
    {
        const char* m_Function;
        CArgumentArray m_Arguments;
        std::string m_Payload;
    } cases[] = {
        {"gta.fadeCamera", Args(static_cast<CBaseObject*>(client), true),
         CPacketBytes().U8(1).F32(1.0f).Get()},
        {"fadeCamera", Args(static_cast<CBaseObject*>(client), false, 2.5, 0),
         CPacketBytes().U8(0).F32(2.5f).Get()},
        {"gta.fadeCamera",
         Args(static_cast<CBaseObject*>(client), true, 0.5, static_cast<int64_t>(0xFF0000FF)),
         CPacketBytes().U8(3).F32(0.5f).U32(0xFF0000FF).Get()},
    };
    for (tCase& c : cases)
    {
        m_Net.m_Sent.clear();
        CallOutcome outcome = Call(c.m_Function, c.m_Arguments);
        ASSERT_TRUE(outcome.m_bSuccess) << outcome.m_Error;
        EXPECT_EQ(Sent(108, client), (std::vector<std::string>{c.m_Payload})) << c.m_Function;
    }
}

TEST_F(GameServerTest, SessionFunctionsAreGTAIVsOnly)
{
    CGTAMachine* ann = VerifiedClient(0);
    CGTAMachine* bob = VerifiedClient(1);
    for (const char* function : {"gta.quickMatch", "gta.hostSession", "gta.joinSession"})
        EXPECT_EQ(Call(function, Args(1, 2, 3)).m_Error, "GTA IV specific function.") << function;

    SetGameIV(true);
    ASSERT_TRUE(Call("gta.quickMatch", Args(static_cast<CBaseObject*>(ann), 4, 9)).m_bSuccess);
    EXPECT_EQ(Sent(135, ann), (std::vector<std::string>{CPacketBytes().I32(4).I32(9).Get()}));
    ASSERT_TRUE(Call("gta.hostSession", Args(static_cast<CBaseObject*>(bob), 6, 11)).m_bSuccess);
    EXPECT_EQ(Sent(136, bob), (std::vector<std::string>{CPacketBytes().I32(6).I32(11).Get()}));
    ASSERT_TRUE(Call("gta.joinSession", Args(static_cast<CBaseObject*>(ann), static_cast<CBaseObject*>(bob)))
                    .m_bSuccess);
    EXPECT_EQ(Sent(137, ann), (std::vector<std::string>{CPacketBytes().I32(6).I32(11).I32(1).Get()}));
    EXPECT_EQ(ann->m_SessionMode, 6);
    EXPECT_EQ(ann->m_SessionNumber, 11);
}

TEST_F(GameServerTest, ClientsCarryTheirCameraInteriorAndTrainersSwitch)
{
    struct tCase
    {
        const char* m_Value;
        bool m_bTrainers;
    } cases[] = {{nullptr, true}, {"", true}, {"0", false}, {"00", false}, {"1", true}, {"-2", true}};
    for (const tCase& c : cases)
    {
        if (c.m_Value)
            m_Server.SetConfigVariable("trainers", c.m_Value);
        EXPECT_EQ(m_Server.AllowsTrainers(), c.m_bTrainers) << (c.m_Value ? c.m_Value : "no variable");
    }

    CGTAMachine* client = AddClient(0);
    ASSERT_TRUE(SetProperty(m_Scripting, "Client:trainers", Args(true), client).m_bSuccess);
    EXPECT_TRUE(Sent(153, client).empty()) << "the value it already has";
    ASSERT_TRUE(SetProperty(m_Scripting, "Client:trainers", Args(false), client).m_bSuccess);
    EXPECT_EQ(Sent(153, client), (std::vector<std::string>{CPacketBytes().U8(0).Get()}));
    EXPECT_EQ(GetProperty(m_Scripting, "Client:trainers", client).m_Result, "b:false");
    ASSERT_TRUE(SetProperty(m_Scripting, "Client:cameraInterior", Args(3), client).m_bSuccess);
    EXPECT_EQ(Sent(151, client), (std::vector<std::string>{CPacketBytes().U8(3).Get()}));
    EXPECT_EQ(GetProperty(m_Scripting, "Client:cameraInterior", client).m_Result, "i:3");
}

// A hostile client or script aiming at the console or at a client that has left reaches nothing and
// breaks nothing.
TEST_F(GameServerTest, TheConsoleAndGoneClientsAreNoTargets)
{
    UseNativeMultiplayer();
    m_Server.CreateConsole();
    CGTAMachine* ann = VerifiedClient(0);
    auto* console = static_cast<CBaseObject*>(m_Server.GetConsole());
    Receive(ann, 133, CPacketBytes().U16(255).U16(1).Bytes("x").Get());
    Receive(ann, 143, CPacketBytes().U16(1).U16(255).U16(1).Bytes("x").Get());
    Receive(ann, 141, CPacketBytes().U16(255).Get());
    EXPECT_EQ(Sent(142, ann), (std::vector<std::string>{CPacketBytes().U16(255).U8(0).Get()}));

    Strong<CGTAMachine> gone = Strong<CGTAMachine>::Retain(VerifiedClient(1));
    m_Server.GetNetMachines().Set(1, nullptr);
    gone->m_pPeer = nullptr;
    gone->m_Index = CNetMachine::INVALID_CLIENT_ID;
    SetGameIV(true);
    for (CBaseObject* target : {console, static_cast<CBaseObject*>(gone.Get())})
    {
        EXPECT_TRUE(Call("gta.fadeCamera", Args(target, true)).m_bSuccess);
        EXPECT_TRUE(Call("gta.quickMatch", Args(target, 1, 2)).m_bSuccess);
        EXPECT_TRUE(Call("gta.joinSession", Args(static_cast<CBaseObject*>(ann), target)).m_bSuccess);
        EXPECT_TRUE(SetProperty(m_Scripting, "Client:cameraInterior", Args(2), target).m_bSuccess);
    }
    for (const auto& sent : m_Net.m_Sent)
        EXPECT_NE(sent.m_pPeer, nullptr) << "packet " << sent.m_Type << " went to no client";
    EXPECT_EQ(Call("gta.fadeCamera", Args(nullptr, true)).m_Error.empty(), false) << "null is no client";
}

} // namespace
} // namespace Zenthic3D
