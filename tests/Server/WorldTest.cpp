// The world's clock, weather, timer and bridge: the clock's arithmetic, what the frame step sends and
// when, and the script members that change them.
#include "../Scripting/NativeCallHarness.h"
#include "../Support/PacketBytes.h"
#include "ElementFixture.h"

#include <Server/Elements/CGameClock.h>
#include <Server/Elements/CWorld.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Zenthic3D
{
namespace
{
struct tTime
{
    int32_t m_Day;
    int m_Hour;
    int m_Minute;
    double m_Fraction;

    bool operator==(const tTime& other) const
    {
        return m_Day == other.m_Day && m_Hour == other.m_Hour && m_Minute == other.m_Minute &&
               m_Fraction == other.m_Fraction;
    }
};

std::ostream& operator<<(std::ostream& out, const tTime& time)
{
    return out << "day " << time.m_Day << " " << time.m_Hour << ":" << time.m_Minute << " +"
               << time.m_Fraction;
}

tTime TimeOf(const CGameClock& clock)
{
    return {clock.GetDay(), clock.GetHour(), clock.GetMinute(), clock.GetMinuteFraction()};
}

CGameClock ClockAt(int hour, int minute)
{
    CGameClock clock;
    clock.SetHour(hour);
    clock.SetMinute(minute);
    return clock;
}

TEST(GameClock, WrittenUnitsReplaceTheirValueAndCarryWhatOverflows)
{
    struct tCase
    {
        const char* m_Name;
        tTime m_Start;
        void (*m_Write)(CGameClock&);
        tTime m_Expected;
    } cases[] = {
        {"hour 25", {0, 10, 20, 0}, [](CGameClock& c) { c.SetHour(25); }, {1, 1, 20, 0}},
        {"hour -1", {0, 10, 20, 0}, [](CGameClock& c) { c.SetHour(-1); }, {-1, 23, 20, 0}},
        {"hour -25", {0, 10, 20, 0}, [](CGameClock& c) { c.SetHour(-25); }, {-2, 23, 20, 0}},
        {"minute 75 at 10:20", {0, 10, 20, 0}, [](CGameClock& c) { c.SetMinute(75); }, {0, 11, 15, 0}},
        {"minute -1 at midnight", {0, 0, 0, 0}, [](CGameClock& c) { c.SetMinute(-1); }, {-1, 23, 59, 0}},
        {"minute carries into the day", {0, 23, 5, 0}, [](CGameClock& c) { c.SetMinute(61); }, {1, 0, 1, 0}},
        {"second 30", {0, 10, 20, 0}, [](CGameClock& c) { c.SetSecond(30); }, {0, 10, 20, 500}},
        {"second 90 carries a minute",
         {0, 10, 20, 0},
         [](CGameClock& c) { c.SetSecond(90); },
         {0, 10, 21, 500}},
        {"second -6 borrows a minute",
         {0, 10, 20, 0},
         [](CGameClock& c) { c.SetSecond(-6); },
         {0, 10, 19, 900}},
        {"day", {0, 10, 20, 0}, [](CGameClock& c) { c.SetDay(5); }, {5, 10, 20, 0}},
    };
    for (const tCase& c : cases)
    {
        CGameClock clock = ClockAt(c.m_Start.m_Hour, c.m_Start.m_Minute);
        c.m_Write(clock);
        EXPECT_EQ(TimeOf(clock), c.m_Expected) << c.m_Name;
    }
    CGameClock clock;
    clock.SetSecond(30);
    EXPECT_EQ(clock.GetSecond(), 30.0);
    EXPECT_FALSE(clock.SetSecond(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(clock.SetSecond(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(TimeOf(clock), (tTime{0, 0, 0, 500})) << "a refused value changes nothing";
}

TEST(GameClock, RealTimeAdvancesItByTheMinuteDuration)
{
    CGameClock late = ClockAt(23, 59);
    late.Process(61.5);
    EXPECT_EQ(TimeOf(late), (tTime{1, 1, 0, 500}));

    CGameClock frames;
    for (int frame = 0; frame < 16; ++frame)
        frames.Process(0.0625);
    EXPECT_EQ(TimeOf(frames), (tTime{0, 0, 1, 0})) << "sixteen capped frames are one game minute";

    CGameClock slow;
    slow.SetMinuteDuration(2.0);
    slow.Process(1.0);
    EXPECT_EQ(TimeOf(slow), (tTime{0, 0, 0, 500}));
}

TEST(GameClock, ImpossibleStepsLeaveItInRange)
{
    struct tCase
    {
        const char* m_Name;
        double m_MinuteDuration;
        double m_Delta;
        bool m_bMoves;
    } cases[] = {
        {"negative delta", 1.0, -1.0, false},
        {"zero duration", 0.0, 1.0, false},
        {"negative duration", -1.0, 1.0, false},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1.0, false},
        {"infinite delta", 1.0, std::numeric_limits<double>::infinity(), false},
        {"tiny duration", 1e-300, 0.0625, true},
    };
    for (const tCase& c : cases)
    {
        CGameClock clock = ClockAt(10, 20);
        clock.SetMinuteDuration(c.m_MinuteDuration);
        clock.Process(c.m_Delta);
        tTime time = TimeOf(clock);
        EXPECT_LT(time.m_Hour, 24) << c.m_Name;
        EXPECT_LT(time.m_Minute, 60) << c.m_Name;
        EXPECT_TRUE(time.m_Fraction >= 0 && time.m_Fraction < 1000) << c.m_Name;
        if (!c.m_bMoves)
        {
            EXPECT_EQ(time, (tTime{0, 10, 20, 0})) << c.m_Name;
        }
    }
}

class WorldTest : public ElementTest::CElementFixture
{
protected:
    WorldTest() : m_World(m_Manager.GetWorld()), m_Scripting(m_Manager.GetScripting()) {}

    // The types sent to the client since `from`, in order.
    std::vector<uint32_t> TypesSent(CNetMachine* client, size_t from = 0) const
    {
        std::vector<uint32_t> types;
        for (size_t index = from; index < m_Net.m_Sent.size(); ++index)
        {
            if (m_Net.m_Sent[index].m_pPeer == client->m_pPeer)
                types.push_back(m_Net.m_Sent[index].m_Type);
        }
        return types;
    }

    void Set(const char* path, const CArgumentArray& value)
    {
        CallOutcome outcome = SetProperty(m_Scripting, path, value);
        EXPECT_TRUE(outcome.m_bSuccess) << path << ": " << outcome.m_Error;
    }

    std::string Get(const char* path) { return GetProperty(m_Scripting, path).m_Result; }

    CWorld& m_World;
    CScripting& m_Scripting;
};

TEST_F(WorldTest, AJoiningClientGetsTheWholeWorldInOrder)
{
    CNetMachine* client = AddClient(0);
    m_World.GetClock().SetHour(7);
    m_World.GetClock().SetSecond(3);
    m_World.SetWeather(4, false);
    m_World.Process(0.0, 1000);
    int64_t timer = m_World.GetWorldTimer() + 250;
    m_World.Process(0.0, 1250);
    m_Net.m_Sent.clear();
    m_World.SyncJoined(client);
    EXPECT_EQ(TypesSent(client), (std::vector<uint32_t>{130, 103, 104, 109, 110}));
    EXPECT_EQ(m_Net.Payloads(130, client->m_pPeer)[0], CPacketBytes().I32(1000).Get());
    EXPECT_EQ(m_Net.Payloads(103, client->m_pPeer)[0], CPacketBytes().U8(7).U8(0).U16(50).Get());
    EXPECT_EQ(m_Net.Payloads(104, client->m_pPeer)[0], CPacketBytes().U8(1).U8(4).Get())
        << "forced whatever the stored flag";
    EXPECT_EQ(m_Net.Payloads(109, client->m_pPeer)[0], CPacketBytes().I64(timer).Get());
    EXPECT_EQ(m_Net.Payloads(110, client->m_pPeer)[0], CPacketBytes().I64(1).Get());

    m_Net.m_Sent.clear();
    client->m_GameID = 2;
    m_World.SyncJoined(client);
    EXPECT_EQ(TypesSent(client), (std::vector<uint32_t>{130, 103, 104, 109})) << "the bridge is GTA III's";
}

TEST_F(WorldTest, ScriptChangesReachClientsInTheNextFrame)
{
    CNetMachine* client = AddClient(0);
    CNetMachine* other = AddClient(1);
    m_World.Process(0.0, 0);
    EXPECT_TRUE(TypesSent(client).empty()) << "nothing changed, nothing sent";

    Set("gta.weather", Args(4));
    EXPECT_TRUE(TypesSent(client).empty()) << "weather waits for the frame";
    m_World.Process(0.0, 0);
    EXPECT_EQ(m_Net.Payloads(104, client->m_pPeer),
              (std::vector<std::string>{CPacketBytes().U8(0).U8(4).Get()}));
    EXPECT_EQ(m_Net.Payloads(104, other->m_pPeer).size(), 1u);
    CallOutcome forced = CallNative(m_Scripting, "gta.forceWeather", Args(5));
    ASSERT_TRUE(forced.m_bSuccess) << forced.m_Error;
    m_World.Process(0.0, 0);
    EXPECT_EQ(m_Net.Payloads(104, client->m_pPeer).back(), CPacketBytes().U8(1).U8(5).Get());
    EXPECT_EQ(Get("gta.weather"), "i:5");

    m_Net.m_Sent.clear();
    Set("gta.time.day", Args(5));
    m_World.Process(0.0, 0);
    EXPECT_TRUE(TypesSent(client).empty()) << "the day is never sent";
    Set("gta.time.hour", Args(25));
    m_World.Process(0.0, 0);
    EXPECT_EQ(m_Net.Payloads(103, client->m_pPeer),
              (std::vector<std::string>{CPacketBytes().U8(1).U8(0).U16(0).Get()}));
    EXPECT_EQ(Get("gta.time.day"), "i:6");
    Set("gta.time.second", Args(30.0));
    EXPECT_EQ(Get("gta.time.second"), "d:30");
    Set("gta.time.minute", Args(75));
    EXPECT_EQ(Get("gta.time.hour"), "i:2");
    EXPECT_EQ(Get("gta.time.minute"), "i:15");

    m_Net.m_Sent.clear();
    Set("gta.time.minuteDuration", Args(2.5));
    EXPECT_EQ(m_Net.Payloads(130, client->m_pPeer),
              (std::vector<std::string>{CPacketBytes().I32(2500).Get()}))
        << "at once";
    EXPECT_EQ(Get("gta.time.minuteDuration"), "d:2.5");
}

TEST_F(WorldTest, EveryTenSecondsOfFrameTimeClientsAreResynchronised)
{
    CNetMachine* client = AddClient(0);
    for (int frame = 0; frame < 160; ++frame)
        m_World.Process(0.0625, 0);
    EXPECT_TRUE(TypesSent(client).empty()) << "ten seconds exactly is not past the period";
    m_World.Process(0.0625, 0);
    EXPECT_EQ(TypesSent(client), (std::vector<uint32_t>{109, 103, 104}));
    EXPECT_EQ(m_Net.Payloads(103, client->m_pPeer)[0], CPacketBytes().U8(0).U8(10).U16(62).Get())
        << "161 frames of 62.5 thousandths";

    m_Server.GetGameSettings().m_bTimeSync = false;
    m_Server.GetGameSettings().m_bWeatherSync = false;
    m_Net.m_Sent.clear();
    for (int frame = 0; frame < 161; ++frame)
        m_World.Process(0.0625, 0);
    Set("gta.weather", Args(2));
    Set("gta.time.hour", Args(3));
    m_World.Process(0.0, 0);
    EXPECT_EQ(TypesSent(client), (std::vector<uint32_t>{109}))
        << "without clock and weather sync only the timer";
    EXPECT_EQ(Get("gta.time.hour"), "i:3") << "the server's clock still runs";
}

TEST_F(WorldTest, TheTimerCountsTheEngineClockAcrossItsWrap)
{
    m_World.Process(0.0, 0xFFFFFF00u);
    int64_t start = m_World.GetWorldTimer();
    m_World.Process(0.0, 0x00000100u);
    EXPECT_EQ(m_World.GetWorldTimer() - start, 0x200);
}

TEST_F(WorldTest, TheBridgeIsStampedWithTheTimerAndSentToGTAIIIClientsOnly)
{
    CNetMachine* gta3 = AddClient(0);
    CNetMachine* vc = AddClient(1);
    vc->m_GameID = 2;
    Set("gta.ssvBridgeEnabled", Args(false));
    EXPECT_EQ(Get("gta.ssvBridgeEnabled"), "b:false");
    Set("gta.ssvBridgeEnabled", Args(true));
    EXPECT_EQ(m_World.GetSSVBridge(), 1) << "1 while the timer is still 0";
    m_World.Process(0.0, 0);
    m_World.Process(0.0, 700);
    Set("gta.ssvBridgeEnabled", Args(true));
    EXPECT_EQ(m_World.GetSSVBridge(), m_World.GetWorldTimer());
    EXPECT_EQ(m_Net.Payloads(110, gta3->m_pPeer),
              (std::vector<std::string>{CPacketBytes().I64(0).Get(), CPacketBytes().I64(1).Get(),
                                        CPacketBytes().I64(m_World.GetWorldTimer()).Get()}));
    EXPECT_TRUE(m_Net.Payloads(110, vc->m_pPeer).empty());
}
} // namespace
} // namespace Zenthic3D
