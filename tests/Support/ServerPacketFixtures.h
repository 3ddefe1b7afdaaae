// Exact server packets of every decoded kind, as the server frames them.
#pragma once

#include "PacketBytes.h"

#include <cstdint>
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
// One element record: its type, its network id and the bytes after them.
inline std::string ElementRecord(uint32_t type, int32_t networkId, const std::string& rest)
{
    return CPacketBytes().U32(type).I32(networkId).Bytes(rest).Get();
}

// The front of a create record: syncer, parent, dimension, name and data.
inline CPacketBytes CreateFront(int32_t syncer, int32_t parent, int32_t dimension, const std::string& name)
{
    return CPacketBytes().I32(syncer).I32(parent).I32(dimension).Str(name);
}

// Element 1 (type 142), simulated by machine 0, with three bytes of its own type; element 2 (type 30),
// without a syncer, named "Ann", child of element 1, in dimension 2, with "k" = 5 and nothing after its
// front.
inline std::string ElementsCreated()
{
    std::string first = ElementRecord(142, 1, CreateFront(0, -1, 0, "").U16(0).Bytes("xyz").Get());
    std::string second =
        ElementRecord(30, 2, CreateFront(-1, 1, 2, "Ann").U16(1).Str("k").U8(4).I32(5).Get());
    return CPacketBytes(11).U16(2).Record(first).Record(second).Get();
}

inline std::string SyncRecords()
{
    return CPacketBytes(4).U16(1).Record(ElementRecord(142, 1, std::string(12, 's'))).Get();
}

inline std::string ElementsDeleted()
{
    return CPacketBytes(12).U16(2).I32(1).I32(4).Get();
}

inline std::string ElementSyncer()
{
    return CPacketBytes(13).U16(1).I32(1).I32(3).Get();
}

inline std::string ElementParent()
{
    return CPacketBytes(15).U16(1).I32(3).I32(1).Get();
}

inline std::string ElementName()
{
    return CPacketBytes(18).U16(1).I32(2).Str("Ann").Get();
}

// Element 1 gets "k" = 5.
inline std::string ElementData()
{
    return CPacketBytes(22).U16(1).I32(1).U16(1).Str("k").U8(4).I32(5).Get();
}

inline std::string ElementDataCleared()
{
    return CPacketBytes(23).U16(1).I32(1).Get();
}

inline std::string ElementDimension()
{
    return CPacketBytes(28).U16(1).I32(1).I32(2).Get();
}
// What the server changes on elements that clients already have.

inline std::string PedVehicleState()
{
    return CPacketBytes(101).I32(3).I32(5).U8(0).U8(2).Get();
}

inline std::string EntityModel()
{
    return CPacketBytes(105).I32(4).I32(90).Get();
}

inline std::string VehiclePaletteColours()
{
    return CPacketBytes(117).I32(5).U8(0).U8(1).U8(2).U8(3).U8(126).Get();
}

inline std::string VehicleRGBColours()
{
    return CPacketBytes(117).I32(5).U8(1).U32(0xFF00FF00).U32(0x80123456).U32(0).U32(0xFFFFFFFF).Get();
}

inline std::string VehicleFixed()
{
    return CPacketBytes(118).I32(5).Get();
}

inline std::string VehicleLocked()
{
    return CPacketBytes(119).I32(5).U8(1).Get();
}

inline std::string VehicleEngine()
{
    return CPacketBytes(120).I32(5).U8(0).Get();
}

inline std::string WeaponGiven()
{
    return CPacketBytes(129).I32(3).I32(22).I32(100).U8(1).Get();
}

inline std::string EntityInterior()
{
    return CPacketBytes(150).I32(4).U8(2).Get();
}

inline std::string PlayerPosition()
{
    return CPacketBytes(180).I32(2).F32(1.5f).F32(-2.0f).F32(3.0f).Get();
}
} // namespace ServerPacketFixtures
