// The server-listing announcer against a listing on loopback: its state machine driven step by step
// with chosen frame deltas, the handshake, the frames it sends and the frames it takes.
#include "../Support/ListingServer.h"

#include <Server/CGTAServer.h>
#include <Server/CMasterlistAnnouncer.h>

#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Zenthic3D
{
namespace
{
using Clock = std::chrono::steady_clock;
using Mode = ListingServer::Mode;
using State = CMasterlistAnnouncer::eState;

// A loopback TCP port nothing listens on.
uint16_t ClosedTcpPort()
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

class MasterlistAnnouncerTest : public ::testing::Test
{
protected:
    MasterlistAnnouncerTest()
    {
        m_Context.GetLog().SetTimestampFormat("T");
        m_Context.GetLog().Open(m_pLog.Get());
        Settings().m_ServerListingURL = "127.0.0.1:" + std::to_string(m_Listing.GetPort());
    }

    CServerSettings& Settings() { return m_Server.GetSettings(); }

    std::string Log() const
    {
        return std::string(reinterpret_cast<const char*>(m_pLog->GetData()),
                           static_cast<size_t>(m_pLog->GetLength()));
    }

    size_t Count(const std::string& line) const
    {
        std::string log = Log();
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }

    // Steps without time passing, as frames do while the listing is busy, until `condition` holds.
    bool StepUntil(CMasterlistAnnouncer& announcer, const std::function<bool()>& condition,
                   std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        Clock::time_point deadline = Clock::now() + timeout;
        while (!condition())
        {
            if (Clock::now() > deadline)
                return false;
            announcer.Process(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool StepUntilState(CMasterlistAnnouncer& announcer, State state)
    {
        return StepUntil(announcer, [&] { return announcer.GetState() == state; });
    }

    Strong<CUnlimitedStream> m_pLog{new CUnlimitedStream};
    Context m_Context;
    ListingServer m_Listing;
    CGTAServer m_Server;
    CMasterlistAnnouncer m_Announcer{&m_Server};
};

TEST_F(MasterlistAnnouncerTest, TheRetryTimerCountsOnlyIdleFrames)
{
    EXPECT_EQ(m_Announcer.GetState(), CMasterlistAnnouncer::STATE_IDLE);
    m_Announcer.Process(0.0f);
    EXPECT_EQ(m_Announcer.GetState(), CMasterlistAnnouncer::STATE_CONNECTING)
        << "the first step connects at once";
    EXPECT_EQ(m_Announcer.GetRetryTimer(), 5.0f);
    ASSERT_TRUE(StepUntilState(m_Announcer, CMasterlistAnnouncer::STATE_CONNECTED)) << Log();
    EXPECT_EQ(Count("[INFO]    Connecting to the server listing..."), 1u) << Log();
    EXPECT_EQ(Count("[INFO]    Connected to the server listing"), 1u) << Log();
    for (int frame = 0; frame < 3; ++frame)
        m_Announcer.Process(10.0f);
    EXPECT_EQ(m_Announcer.GetRetryTimer(), 5.0f) << "connected frames do not count";

    m_Listing.CloseConnections();
    ASSERT_TRUE(StepUntilState(m_Announcer, CMasterlistAnnouncer::STATE_IDLE)) << Log();
    EXPECT_EQ(m_Announcer.GetPreviousState(), CMasterlistAnnouncer::STATE_CLOSED);
    EXPECT_EQ(Count("[INFO]    Disconnected from server listing"), 1u) << Log();
    EXPECT_EQ(Count("Failed"), 0u) << Log();
    EXPECT_EQ(m_Announcer.GetRetryTimer(), 5.0f);

    m_Announcer.Process(4.0f);
    m_Announcer.Process(0.9f);
    EXPECT_NEAR(m_Announcer.GetRetryTimer(), 0.1f, 1e-5f);
    m_Announcer.Process(0.2f);
    EXPECT_EQ(m_Announcer.GetRetryTimer(), 0.0f) << "clamped at zero";
    EXPECT_EQ(m_Announcer.GetState(), CMasterlistAnnouncer::STATE_IDLE) << "the frame that runs out waits";
    EXPECT_EQ(m_Listing.GetAccepted(), 1u);
    m_Announcer.Process(0.0f);
    EXPECT_EQ(m_Announcer.GetState(), CMasterlistAnnouncer::STATE_CONNECTING);
    EXPECT_EQ(Count("Connecting to the server listing..."), 2u);
    ASSERT_TRUE(StepUntilState(m_Announcer, CMasterlistAnnouncer::STATE_CONNECTED)) << Log();
    EXPECT_EQ(m_Listing.GetHandshakes(), 2u);
}

TEST_F(MasterlistAnnouncerTest, AnAttemptThatCannotStartWaitsThirtyIdleSeconds)
{
    // No host to connect to.
    Settings().m_ServerListingURL = ":" + std::to_string(m_Listing.GetPort());
    m_Announcer.Process(0.0f);
    EXPECT_EQ(m_Announcer.GetState(), CMasterlistAnnouncer::STATE_IDLE);
    EXPECT_FALSE(m_Announcer.IsStarted());
    EXPECT_EQ(m_Announcer.GetRetryTimer(), 30.0f);
    EXPECT_EQ(Count("[ERROR]   Failed connecting to the server listing!"), 1u) << Log();
    m_Announcer.Process(29.5f);
    m_Announcer.Process(0.5f);
    EXPECT_EQ(Count("Failed connecting to the server listing!"), 1u);
    m_Announcer.Process(0.0f);
    EXPECT_EQ(Count("Connecting to the server listing..."), 2u) << Log();
    EXPECT_EQ(Count("Failed connecting to the server listing!"), 2u) << Log();
    EXPECT_EQ(m_Listing.GetAccepted(), 0u);
}

struct tFailedConnect
{
    const char* m_Case;
    std::function<void(ListingServer&, CServerSettings&, CMasterlistAnnouncer&)> m_Arrange;
};

// Every way an attempt that started can fail before the handshake ends the same way: the error, and
// the next attempt five idle seconds later.
TEST_F(MasterlistAnnouncerTest, AConnectionThatNeverComesUpIsAFailedConnect)
{
    const tFailedConnect cases[] = {
        {"refused", [](ListingServer&, CServerSettings& settings, CMasterlistAnnouncer&)
         { settings.m_ServerListingURL = "127.0.0.1:" + std::to_string(ClosedTcpPort()); }},
        {"closed before the handshake", [](ListingServer& listing, CServerSettings&, CMasterlistAnnouncer&)
         { listing.SetMode(Mode::CloseBeforeAnswer); }},
        {"a name that cannot be looked up",
         [](ListingServer&, CServerSettings& settings, CMasterlistAnnouncer& announcer)
         {
             settings.m_ServerListingURL = "nowhere.test";
             announcer.SetResolver([](const std::string&, std::string&) { return false; });
         }},
    };
    for (const tFailedConnect& failure : cases)
    {
        SCOPED_TRACE(failure.m_Case);
        ListingServer listing;
        Settings().m_ServerListingURL = "127.0.0.1:" + std::to_string(listing.GetPort());
        CMasterlistAnnouncer announcer(&m_Server);
        failure.m_Arrange(listing, Settings(), announcer);
        size_t errors = Count("[ERROR]   Failed to connect to the server listing");
        announcer.Process(0.0f);
        ASSERT_EQ(announcer.GetState(), CMasterlistAnnouncer::STATE_CONNECTING);
        ASSERT_TRUE(StepUntilState(announcer, CMasterlistAnnouncer::STATE_IDLE)) << Log();
        EXPECT_EQ(announcer.GetPreviousState(), CMasterlistAnnouncer::STATE_CLOSED);
        EXPECT_EQ(Count("[ERROR]   Failed to connect to the server listing"), errors + 1) << Log();
        EXPECT_EQ(announcer.GetRetryTimer(), 5.0f);
        EXPECT_FALSE(announcer.IsStarted());
    }
    EXPECT_EQ(Count("Disconnected from server listing"), 0u) << Log();
    EXPECT_EQ(Count("Connected to the server listing"), 0u) << Log();
}

TEST_F(MasterlistAnnouncerTest, TheNameIsLookedUpOnAWorkerAndTheHandshakeNamesIt)
{
    // Shared with the worker, which may outlive a failed test.
    struct tLookups
    {
        std::mutex m_Mutex;
        std::vector<std::string> m_Hosts;
        std::promise<void> m_Release;
    };
    auto lookups = std::make_shared<tLookups>();
    std::shared_future<void> released = lookups->m_Release.get_future().share();
    m_Announcer.SetResolver(
        [lookups, released](const std::string& host, std::string& address)
        {
            {
                std::lock_guard<std::mutex> lock(lookups->m_Mutex);
                lookups->m_Hosts.push_back(host);
            }
            released.wait_for(std::chrono::seconds(60));
            address = "127.0.0.1";
            return true;
        });
    Settings().m_ServerListingURL = "lister:secret@listing.test:" + std::to_string(m_Listing.GetPort());

    Clock::time_point start = Clock::now();
    for (int frame = 0; frame < 50; ++frame)
    {
        m_Announcer.Process(1.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "no step waits for the look-up";
    EXPECT_EQ(m_Announcer.GetState(), CMasterlistAnnouncer::STATE_CONNECTING);
    EXPECT_EQ(m_Announcer.GetRetryTimer(), 5.0f) << "frames spent connecting do not count";
    {
        std::lock_guard<std::mutex> lock(lookups->m_Mutex);
        EXPECT_EQ(lookups->m_Hosts, std::vector<std::string>{"listing.test"}) << "one look-up at a time";
    }
    EXPECT_EQ(m_Listing.GetAccepted(), 0u);

    lookups->m_Release.set_value();
    ASSERT_TRUE(StepUntilState(m_Announcer, CMasterlistAnnouncer::STATE_CONNECTED)) << Log();
    std::vector<ListingServer::tRequest> requests = m_Listing.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string>& headers = requests[0].m_Headers;
    EXPECT_EQ(requests[0].m_RequestLine, "GET / HTTP/1.1");
    EXPECT_EQ(headers["host"], "listing.test") << "the name, though the connection went to its address";
    EXPECT_EQ(headers["sec-websocket-protocol"], "ws_serverlisting3");
    EXPECT_EQ(headers["sec-websocket-version"], "13");
    EXPECT_EQ(headers["user-agent"], m_Context.GetUserAgent());
    EXPECT_EQ(headers["authorization"], "Basic bGlzdGVyOnNlY3JldA==");
}

struct tInformationCase
{
    const char* m_Password;
    bool m_bConsole;
    uint8_t m_Flags;
};

TEST_F(MasterlistAnnouncerTest, TheServerInformationCarriesTheFlagsTheMachinesAndTheVersion)
{
    Settings().m_Port = 22010;
    Settings().m_MaxPlayers = 16;
    Settings().m_ServerName = "Name";
    Settings().m_GameMode = "Mode";
    Settings().m_MinClientVersion[0] = 1;
    Settings().m_MinClientVersion[1] = 2;
    Settings().m_MinClientVersion[2] = 300;
    Settings().m_MinClientVersion[3] = 4;
    const tInformationCase cases[] = {{"", false, 9}, {"", true, 13}, {"secret", true, 15}};
    size_t frames = 0;
    for (const tInformationCase& information : cases)
    {
        SCOPED_TRACE(int(information.m_Flags));
        Settings().m_Password.Set(information.m_Password);
        if (information.m_bConsole && !m_Server.GetConsole())
            m_Server.CreateConsole();
        CMasterlistAnnouncer announcer(&m_Server);
        announcer.Process(0.0f);
        ASSERT_TRUE(StepUntilState(announcer, CMasterlistAnnouncer::STATE_CONNECTED)) << Log();
        ++frames;
        ASSERT_TRUE(StepUntil(announcer, [&] { return m_Listing.GetFrames().size() >= frames; }));
        std::string machines = information.m_bConsole ? std::string("\xFF\x01\x07"
                                                                    "Console\x07gta:iii")
                                                      : "";
        std::string expected = std::string("\x00", 1) + static_cast<char>(information.m_Flags) +
                               "\x01\x07gta:iii" + "\x1D" + "\xFA\xAB\x01" + "\x10" + std::string("\x00", 1) +
                               machines + "\x04Name\x04Mode" + "\x01\x02\xAC\x02";
        EXPECT_EQ(m_Listing.GetFrames().back(), expected);
    }
}

TEST_F(MasterlistAnnouncerTest, PlayersNameAndGameModeGoToTheListingOnlyWhileConnected)
{
    m_Announcer.Process(0.0f);
    m_Announcer.SetName("early", 5);
    ASSERT_TRUE(StepUntilState(m_Announcer, CMasterlistAnnouncer::STATE_CONNECTED)) << Log();
    Strong<CNetMachine> ann(new CNetMachine(&m_Server.GetNetMachines()));
    ann->m_Index = 130;
    ann->m_Name = "Ann";
    ann->m_GameName = "gta:vc";
    m_Announcer.PlayerJoined(*ann);
    m_Announcer.PlayerLeft(130);
    m_Announcer.SetGameMode("Race", 4);
    m_Announcer.SetName("Ann's", 5);
    ASSERT_TRUE(StepUntil(m_Announcer, [&] { return m_Listing.GetFrames().size() >= 5; })) << Log();
    std::vector<std::string> frames = m_Listing.GetFrames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0][0], '\x00') << "the server information comes first; nothing was sent before";
    EXPECT_EQ(frames[1], "\x01\x82\x01\x03"
                         "Ann\x06gta:vc");
    EXPECT_EQ(frames[2], "\x02\x82\x01");
    EXPECT_EQ(frames[3], "\x03\x04Race");
    EXPECT_EQ(frames[4], "\x04\x05"
                         "Ann's");
}

TEST_F(MasterlistAnnouncerTest, LogFramesFromTheListingArePrintedAndMalformedOnesDropped)
{
    m_Announcer.Process(0.0f);
    ASSERT_TRUE(StepUntilState(m_Announcer, CMasterlistAnnouncer::STATE_CONNECTED)) << Log();
    using L = ListingServer;
    const std::string frames[] = {
        L::VarInt(5) + L::VarInt(4) + L::String("hello"),
        L::VarInt(5) + L::VarInt(0) + L::String("plain line"),
        L::VarInt(5) + L::VarInt(7) + L::String("no such log type"),
        L::VarInt(5) + L::VarInt(4) + L::VarInt(40) + "cut short",
        L::VarInt(5) + L::VarInt(4),
        L::VarInt(5),
        // Six bytes of type: at most five are read.
        std::string("\x85\x80\x80\x80\x80\x00", 6) + L::VarInt(4) + L::String("long type"),
        std::string(),
        L::VarInt(6) + L::VarInt(4) + L::String("not a log frame"),
        L::VarInt(5) + L::VarInt(5) + L::String("last"),
    };
    for (const std::string& frame : frames)
        m_Listing.Send(frame);
    ASSERT_TRUE(StepUntil(m_Announcer, [&] { return Count("last") > 0; })) << Log();
    EXPECT_EQ(Count("[WARN]    hello\r\n"), 1u) << Log();
    EXPECT_EQ(Count("<T> plain line\r\n"), 1u) << Log();
    EXPECT_EQ(Count("[ERROR]   last\r\n"), 1u) << Log();
    for (const char* dropped : {"no such log type", "cut short", "long type", "not a log frame"})
        EXPECT_EQ(Count(dropped), 0u) << dropped;
    EXPECT_EQ(m_Announcer.GetState(), CMasterlistAnnouncer::STATE_CONNECTED);
}
} // namespace
} // namespace Zenthic3D
