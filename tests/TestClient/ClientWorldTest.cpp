#include "ServerPacketFixtures.h"

#include <testclient/CClientWorld.h>
#include <testclient/CServerPacketParser.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

using namespace Zenthic3D;
namespace Fixtures = ServerPacketFixtures;

namespace
{
void Receive(CClientWorld& world, const std::string& packet)
{
    world.Apply(CServerPacketParser::Parse(packet.data(), packet.size()));
}

// id -> (type, syncer)
std::map<int32_t, std::pair<uint32_t, int32_t>> Snapshot(const CClientWorld& world)
{
    std::map<int32_t, std::pair<uint32_t, int32_t>> elements;
    for (const auto& [id, element] : world.GetElements())
        elements[id] = {element.m_Type, element.m_Syncer};
    return elements;
}

using Elements = std::map<int32_t, std::pair<uint32_t, int32_t>>;

TEST(ClientWorldTest, FollowsCreationSyncerChangesAndDeletion)
{
    CClientWorld world;
    Receive(world, Fixtures::ElementsCreated());
    EXPECT_EQ(Snapshot(world), (Elements{{1, {142, 0}}, {2, {30, -1}}}));

    // Element 1 passes to machine 3, then loses its syncer.
    Receive(world, Fixtures::ElementSyncer());
    EXPECT_EQ(world.Find(1)->m_Syncer, 3);
    Receive(world, CPacketBytes(13).U16(1).I32(1).I32(-1).Get());
    EXPECT_EQ(world.Find(1)->m_Syncer, -1);

    // Deletes 1 and 4, which the client never had.
    Receive(world, Fixtures::ElementsDeleted());
    EXPECT_FALSE(world.Has(1));
    EXPECT_EQ(world.Find(1), nullptr);
    EXPECT_EQ(Snapshot(world), (Elements{{2, {30, -1}}}));

    // Streamed in again: the new create decides type and syncer.
    Receive(world,
            CPacketBytes(11)
                .U16(1)
                .Record(Fixtures::ElementRecord(90, 1, Fixtures::CreateFront(5, -1, 0, "").U16(0).Get()))
                .Get());
    EXPECT_EQ(Snapshot(world), (Elements{{1, {90, 5}}, {2, {30, -1}}}));
}

TEST(ClientWorldTest, PacketsThatDoNotCreateLeaveTheWorldAlone)
{
    CClientWorld world;
    // A syncer for an element the client lacks creates nothing; nor do malformed packets, sync or data.
    Receive(world, Fixtures::ElementSyncer());
    Receive(world, Fixtures::ElementsCreated().substr(0, Fixtures::ElementsCreated().size() - 1));
    Receive(world, Fixtures::SyncRecords());
    Receive(world, Fixtures::ElementData());
    Receive(world, Fixtures::ElementName());
    EXPECT_TRUE(world.GetElements().empty());

    // An element whose front cannot be read still exists, without a known syncer.
    Receive(world, CPacketBytes(11).U16(1).Record(Fixtures::ElementRecord(142, 7, "\x01")).Get());
    EXPECT_EQ(Snapshot(world), (Elements{{7, {142, -1}}}));
}

// The client's own player comes from packet 5, or from packet 26 for the client's own index.
TEST(ClientWorldTest, KnowsItsOwnPlayer)
{
    CClientWorld world;
    EXPECT_EQ(world.GetOwnPlayer(), -1);
    Receive(world, CPacketBytes(5).I32(12).Get());
    EXPECT_EQ(world.GetOwnPlayer(), 12);
    // Another machine's player, before the client knows its own index.
    Receive(world, CPacketBytes(26).U16(1).I32(2).I32(30).Get());
    EXPECT_EQ(world.GetOwnPlayer(), 12);
    Receive(world, Fixtures::SessionAccepted());
    EXPECT_EQ(world.GetOwnIndex(), 0);
    Receive(world, CPacketBytes(26).U16(2).I32(2).I32(31).I32(0).I32(40).Get());
    EXPECT_EQ(world.GetOwnPlayer(), 40);
    Receive(world, CPacketBytes(5).I32(-1).Get());
    EXPECT_EQ(world.GetOwnPlayer(), -1);
    world.Clear();
    EXPECT_EQ(world.GetOwnIndex(), -1);
}
} // namespace
