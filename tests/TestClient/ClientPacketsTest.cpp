#include "PacketBytes.h"

#include <testclient/ClientPackets.h>

#include <Engine/CArgumentArray.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
std::string BytesOf(const ClientPackets::PacketRef& packet)
{
    return std::string(reinterpret_cast<const char*>(packet->GetData()),
                       static_cast<size_t>(packet->GetLength()));
}

TEST(ClientPacketsTest, ConnectRequestLayout)
{
    tConnectOptions options;
    options.m_Protocol = 29;
    options.m_Version = {1, 2, 0x10000, 0xFFFFFFFF};
    options.m_Password = "pw";
    options.m_Game = 3;
    std::string expected = CPacketBytes(1)
                               .U32(29)
                               .U32(1)
                               .U32(2)
                               .U32(0x10000)
                               .U32(0xFFFFFFFF)
                               .Str("pw")
                               .U16(3)
                               .Bytes("Ann")
                               .U8(3)
                               .Get();
    EXPECT_EQ(BytesOf(ClientPackets::Connect("Ann", options)), expected);
}

TEST(ClientPacketsTest, ConnectRequestDefaultsAndLongPassword)
{
    // Protocol 29, version 1.0.0.0, game 1; a password of 200 bytes takes a two-byte length.
    tConnectOptions options;
    options.m_Password = std::string(200, 'x');
    std::string expected = CPacketBytes(1)
                               .U32(29)
                               .U32(1)
                               .U32(0)
                               .U32(0)
                               .U32(0)
                               .U8(0xC8)
                               .U8(0x01)
                               .Bytes(options.m_Password)
                               .U16(31)
                               .Bytes(std::string(31, 'n'))
                               .U8(1)
                               .Get();
    EXPECT_EQ(BytesOf(ClientPackets::Connect(std::string(31, 'n'), options)), expected);
}

TEST(ClientPacketsTest, ControlPacketsHaveTheirExactBytes)
{
    struct tCase
    {
        const char* m_Name;
        std::function<ClientPackets::PacketRef()> m_Build;
        std::string m_Expected;
    };
    const std::vector<tCase> cases = {
        {"ready", [] { return ClientPackets::Ready(); }, CPacketBytes(3).Get()},
        {"chat", [] { return ClientPackets::Chat("hi"); }, CPacketBytes(6).U32(2).Bytes("hi").Get()},
        {"chat with a zero byte", [] { return ClientPackets::Chat(std::string("a\0b", 3)); },
         CPacketBytes(6).U32(3).Bytes(std::string("a\0b", 3)).Get()},
        {"command", [] { return ClientPackets::Command("kick", "Bob now"); },
         CPacketBytes(7).U32(4).Bytes("kick").U32(7).Bytes("Bob now").Get()},
        {"command without parameters", [] { return ClientPackets::Command("help", ""); },
         CPacketBytes(7).U32(4).Bytes("help").U32(0).Get()},
        {"key down",
         [] {
             return ClientPackets::KeyEvent({true, 0x1E, 0x61, 0x0102, 2});
         },
         CPacketBytes(27).U8(1).I32(0x1E).I32(0x61).U16(0x0102).I32(2).Get()},
        {"key up",
         [] {
             return ClientPackets::KeyEvent({false, -1, 0x7F000001, 0, 0});
         },
         CPacketBytes(27).U8(0).I32(-1).I32(0x7F000001).U16(0).I32(0).Get()},
        {"elements enabled", [] { return ClientPackets::ElementsEnabled(true); },
         CPacketBytes(33).U8(1).Get()},
        {"elements disabled", [] { return ClientPackets::ElementsEnabled(false); },
         CPacketBytes(33).U8(0).Get()},
        {"leave without reason", [] { return ClientPackets::Leave(std::nullopt); }, CPacketBytes(16).Get()},
        {"leave with reason", [] { return ClientPackets::Leave(7u); }, CPacketBytes(16).U32(7).Get()},
        {"file digests",
         [] {
             return ClientPackets::FileDigests({{1, 2, 3, 0xA0B0C0D0}});
         },
         CPacketBytes(149).U32(1).U32(1).U32(2).U32(3).U32(0xA0B0C0D0).Get()},
        {"no file digests", [] { return ClientPackets::FileDigests({}); }, CPacketBytes(149).U32(0).Get()},
        {"sync",
         [] {
             return ClientPackets::Sync({{142, 1, "abc"}, {30, -1, ""}});
         },
         CPacketBytes(4).U16(2).U16(11).U32(142).I32(1).Bytes("abc").U16(8).U32(30).I32(-1).Get()},
        {"empty sync", [] { return ClientPackets::Sync({}); }, CPacketBytes(4).U16(0).Get()},
        {"elements deleted",
         [] {
             return ClientPackets::ElementsDeleted({3, -1});
         },
         CPacketBytes(12).U16(2).I32(3).I32(-1).Get()},
        {"syncer claim", [] { return ClientPackets::SyncerClaim(0x01020304); },
         CPacketBytes(31).I32(0x01020304).Get()},
        {"enter", [] { return ClientPackets::EnterVehicle(3, 9); },
         CPacketBytes(106).I32(3).U8(2).I32(9).Get()},
        {"enter the other way", [] { return ClientPackets::EnterVehicle(3, 9, 3); },
         CPacketBytes(106).I32(3).U8(3).I32(9).Get()},
        {"exit", [] { return ClientPackets::ExitVehicle(3); }, CPacketBytes(106).I32(3).U8(1).Get()},
        {"wasted", [] { return ClientPackets::PedWasted(3, -1, 4, 5); },
         CPacketBytes(107).I32(3).I32(-1).U8(4).U8(5).Get()},
        {"engine", [] { return ClientPackets::VehicleEngine(9, true); },
         CPacketBytes(120).I32(9).U8(1).Get()},
        {"relay switch", [] { return ClientPackets::VehicleRelaySwitch(9, false); },
         CPacketBytes(121).I32(9).U8(0).Get()},
        {"pickup collected", [] { return ClientPackets::PickupCollected(12, 3); },
         CPacketBytes(132).I32(12).I32(3).Get()},
        {"jump", [] { return ClientPackets::PedAction(tPedJump{3}); }, CPacketBytes(124).I32(3).Get()},
        {"fall",
         [] {
             return ClientPackets::PedAction(tPedFall{3, 1, 2, -1});
         },
         CPacketBytes(123).I32(3).I32(1).I32(2).U8(0xFF).Get()},
        {"local vehicle", [] { return ClientPackets::CreateLocalVehicle(7, 0x100000002, "xy"); },
         CPacketBytes(111).I32(7).U32(2).U32(1).Bytes("xy").Get()},
        {"local ped", [] { return ClientPackets::CreateLocalPed(-1, 0, ""); },
         CPacketBytes(116).I32(-1).U32(0).U32(0).Get()},
        {"raw", [] { return ClientPackets::Raw(200, "ab"); }, CPacketBytes(200).Bytes("ab").Get()},
    };
    for (const tCase& testCase : cases)
        EXPECT_EQ(BytesOf(testCase.m_Build()), testCase.m_Expected) << testCase.m_Name;
}

TEST(ClientPacketsTest, NetworkEventCarriesNameAndArgumentList)
{
    CArgumentArray arguments;
    arguments.AddBoolean(true);
    arguments.AddNumber(int32_t{5});
    arguments.AddString("x");
    std::string expected = CPacketBytes(10).Str("ping").U8(3).U8(1).U8(1).U8(4).I32(5).U8(2).Str("x").Get();
    EXPECT_EQ(BytesOf(ClientPackets::NetworkEvent("ping", arguments)), expected);
    EXPECT_EQ(BytesOf(ClientPackets::NetworkEvent("", CArgumentArray())), CPacketBytes(10).U8(0).U8(0).Get());
}

TEST(ClientPacketsTest, SyncWithARecordTooLongForItsLengthIsNotBuilt)
{
    // The length counts the type and the id.
    EXPECT_TRUE(ClientPackets::Sync({{1, 1, std::string(0xFFFF - 8, 'x')}}));
    EXPECT_FALSE(ClientPackets::Sync({{1, 1, std::string(0xFFFF - 7, 'x')}}));
}

TEST(ClientPacketsTest, NetworkEventWithUnwritableArgumentsIsNotBuilt)
{
    // More values than the one-byte count can describe.
    CArgumentArray arguments;
    for (int index = 0; index < 256; ++index)
        arguments.AddNull();
    EXPECT_FALSE(ClientPackets::NetworkEvent("many", arguments));
}
} // namespace
