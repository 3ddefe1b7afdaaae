#include <Server/CBanList.h>

#include <Engine/OS.h>

#include <gtest/gtest.h>

using namespace Zenthic3D;

namespace
{
class BanListTest : public ::testing::Test
{
protected:
    int32_t m_Now = 1000;
    CBanList m_Bans{[this] { return m_Now; }};
};

TEST_F(BanListTest, ADurationOfZeroNeverEnds)
{
    m_Bans.Ban("10.0.0.1", 0);
    for (int32_t now : {1000, 2000000000, -5, 0})
    {
        m_Now = now;
        EXPECT_TRUE(m_Bans.IsBanned("10.0.0.1")) << now;
    }
}

TEST_F(BanListTest, ABanRunsOutAndIsThenForgotten)
{
    m_Bans.Ban("10.0.0.1", 60000);
    m_Now = 60999;
    EXPECT_TRUE(m_Bans.IsBanned("10.0.0.1"));
    m_Now = 61000;
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.1"));
    m_Now = 30000;
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.1")) << "the entry went with the first answer after the expiry";
    EXPECT_FALSE(m_Bans.Unban("10.0.0.1"));
}

TEST_F(BanListTest, ANewBanReplacesTheOld)
{
    m_Bans.Ban("10.0.0.1", 0);
    m_Bans.Ban("10.0.0.1", 500);
    m_Now = 1500;
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.1")) << "a timed ban replaces one without end";

    m_Bans.Ban("10.0.0.2", 100000);
    m_Bans.Ban("10.0.0.2", 10);
    m_Now = 1510;
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.2")) << "a shorter ban replaces a longer one";
}

TEST_F(BanListTest, OnlyTheExactAddressTextMatches)
{
    m_Bans.Ban("10.0.0.1", 0);
    for (const char* other : {"10.0.0.10", "10.0.0.1:22000", "10.0.0", " 10.0.0.1", "10.0.0.2", ""})
        EXPECT_FALSE(m_Bans.IsBanned(other)) << other;
    EXPECT_TRUE(m_Bans.IsBanned("10.0.0.1"));
}

TEST_F(BanListTest, UnbanReportsWhetherAnEntryWentAndClearEmptiesTheList)
{
    m_Bans.Ban("10.0.0.1", 0);
    m_Bans.Ban("10.0.0.2", 0);
    m_Bans.Ban("10.0.0.3", 0);
    EXPECT_TRUE(m_Bans.Unban("10.0.0.1"));
    EXPECT_FALSE(m_Bans.Unban("10.0.0.1"));
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.1"));
    EXPECT_TRUE(m_Bans.IsBanned("10.0.0.2"));
    m_Bans.Clear();
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.2"));
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.3"));
}

TEST(BanList, TheEngineClockDrivesTheDefault)
{
    Zenthic3D::OS::Initialise();
    CBanList bans;
    bans.Ban("10.0.0.1", 3600000);
    EXPECT_TRUE(bans.IsBanned("10.0.0.1"));
}
} // namespace
