// Exact server packets of every decoded kind, as the server frames them.
#pragma once

#include "PacketBytes.h"

#include <string>

namespace ServerPacketFixtures
{
inline const std::string FILE_HASH(64, 'A');

inline std::string SessionAccepted()
{
    return CPacketBytes(2).I32(0).U16(22000).Str("").U16(30).U8(0).U8(1).Get();
}

// The console and one client that carries a number, a text and an element reference.
inline std::string SessionStart()
{
    return CPacketBytes(19)
        .U16(2)
        .U16(32)
        .I32(255)
        .U8(3)
        .U8(1)
        .I32(-1)
        .Str("Console")
        .U16(0)
        .I32(0)
        .U8(0)
        .U8(1)
        .I32(7)
        .Str("Ann")
        .U16(3)
        .Str("score")
        .U8(4)
        .I32(5)
        .Str("team")
        .U8(2)
        .Str("red")
        .Str("car")
        .U8(6)
        .I32(12)
        .Get();
}

inline std::string MachineAdded()
{
    return CPacketBytes(20).U16(1).I32(1).U8(1).U8(3).I32(-1).Str("Bob").U16(1).Str("vip").U8(1).U8(1).Get();
}

inline std::string MachineRemoved()
{
    return CPacketBytes(21).U16(1).I32(3).Get();
}

inline std::string Chat()
{
    return CPacketBytes(6).U32(7).U32(1).Bytes("Ann: hi").Get();
}

// One resource with a client script and a client file.
inline std::string ResourcesStarted()
{
    return CPacketBytes(8)
        .U32(1)
        .Str("demo")
        .U32(1)
        .U8(2)
        .Str("demo/client.nut")
        .U32(8)
        .Bytes("print(1)")
        .U32(1)
        .Str("img/logo.png")
        .Str(FILE_HASH)
        .U32(1234)
        .U32(0xDEADBEEF)
        .Get();
}

inline std::string ResourceStopped()
{
    return CPacketBytes(9).U32(0x12345678).Get();
}

inline std::string NetworkEvent()
{
    return CPacketBytes(10).Str("welcome").U8(2).U8(2).Str("hi").U8(4).I32(-3).Get();
}

inline std::string ConfigVars()
{
    return CPacketBytes(30).U16(2).U8(7).Str("mode").Str("a").U8(3).Str("x").Str("").Get();
}

// Machine 0 gets "score" = 9 and loses "team".
inline std::string MachineData()
{
    return CPacketBytes(24)
        .U16(2)
        .I32(0)
        .U16(1)
        .Str("score")
        .U8(4)
        .I32(9)
        .I32(0)
        .U16(1)
        .Str("team")
        .U8(0)
        .Get();
}
} // namespace ServerPacketFixtures
