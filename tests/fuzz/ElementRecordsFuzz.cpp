// Untrusted replication records: the same bytes read as each element packet a server or a client may send,
// and whatever was read written back. Layouts without strings, values or flags are canonical and must come
// back byte for byte; the others may shorten a string's length, normalise a flag or re-encode a value, so
// what they write must read back whole and write the same bytes again. Then the bytes framed as each packet
// go through the test client's decoder, its text and its view of the world.
#include <Multiplayer/GamePackets.h>
#include <Network/Packet.h>

#include <testclient/CClientWorld.h>
#include <testclient/CServerPacketParser.h>
#include <testclient/RecordText.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Strong.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
// A plain abort is taken over by a linked library; a trap always stops here.
void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    __builtin_trap();
}

// A map writes its entries in the order of its hash table, which need not survive a read: only its size is
// fixed then, not its bytes.
bool HoldsMap(const CArgument* value)
{
    if (!value)
        return false;
    if (value->GetType() == ARGUMENT_MAP)
        return true;
    if (value->GetType() != ARGUMENT_ARRAY)
        return false;
    const auto* array = static_cast<const CArgumentArray*>(value);
    for (size_t index = 0; index < array->GetCount(); ++index)
    {
        if (HoldsMap(array->GetAt(index)))
            return true;
    }
    return false;
}

bool HoldsMap(const std::vector<tDataEntry>& entries)
{
    for (const tDataEntry& entry : entries)
    {
        if (HoldsMap(entry.m_pValue.Get()))
            return true;
    }
    return false;
}

template <class TRecord> bool HoldsMap(const TRecord&)
{
    return false;
}

bool HoldsMap(const tElementCreateData& record)
{
    return HoldsMap(record.m_Data);
}

bool HoldsMap(const tElementData& record)
{
    for (const tElementData::tOwner& owner : record.m_Owners)
    {
        if (HoldsMap(owner.m_Entries))
            return true;
    }
    return false;
}

// The bytes `record` writes; aborts when a record that was read cannot be written.
template <class TRecord> std::string WrittenBytes(const TRecord& record)
{
    Strong<CUnlimitedStream> output(new CUnlimitedStream());
    if (!record.Write(output.Get()))
        Fail("a record that was read cannot be written");
    return std::string(reinterpret_cast<const char*>(output->GetData()),
                       static_cast<size_t>(output->GetLength()));
}

template <class TRecord> void RoundTrip(const uint8_t* data, size_t size, bool canonical)
{
    Strong<CMemoryStream> input(new CMemoryStream(data, size));
    TRecord record;
    if (!record.Read(input.Get()))
        return;
    std::string written = WrittenBytes(record);
    size_t consumed = static_cast<size_t>(input->Tell());
    if (canonical && (written.size() != consumed || std::memcmp(written.data(), data, consumed) != 0))
        Fail("a canonical record wrote back other bytes than it read");

    Strong<CMemoryStream> again(new CMemoryStream(written.data(), written.size()));
    TRecord reread;
    if (!reread.Read(again.Get()) || again->Tell() != static_cast<int64_t>(written.size()))
        Fail("written bytes do not read back whole");
    std::string rewritten = WrittenBytes(reread);
    if (HoldsMap(record) ? rewritten.size() != written.size() : rewritten != written)
        Fail("written bytes read back to a different record");
}

void ThroughTheClient(const uint8_t* data, size_t size, uint32_t type, CClientWorld& world)
{
    Strong<Packet> packet(new Packet(type));
    packet->Write(data, size);
    tServerRecord record =
        CServerPacketParser::Parse(packet->GetData(), static_cast<size_t>(packet->GetLength()));
    DescribeRecord(record);
    world.Apply(record);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RoundTrip<tCreateRecords>(data, size, true);
    RoundTrip<tSyncRecords>(data, size, true);
    RoundTrip<tElementsDeleted>(data, size, true);
    RoundTrip<tElementSyncer>(data, size, true);
    RoundTrip<tElementParent>(data, size, true);
    RoundTrip<tElementDataCleared>(data, size, true);
    RoundTrip<tElementDimension>(data, size, true);
    RoundTrip<tSyncerClaim>(data, size, true);
    RoundTrip<tPedVehicleState>(data, size, true);
    RoundTrip<tEntityModel>(data, size, true);
    RoundTrip<tVehicleFixed>(data, size, true);
    RoundTrip<tVehicleLocked>(data, size, true);
    RoundTrip<tVehicleEngine>(data, size, true);
    RoundTrip<tEntityInterior>(data, size, true);
    RoundTrip<tPlayerPosition>(data, size, true);
    // Flags read as any nonzero byte.
    RoundTrip<tVehicleColours>(data, size, false);
    RoundTrip<tWeaponGiven>(data, size, false);
    RoundTrip<tElementCreateData>(data, size, false);
    RoundTrip<tElementName>(data, size, false);
    RoundTrip<tElementData>(data, size, false);

    CClientWorld world;
    for (uint32_t type :
         {GAME_PACKET_ELEMENTS_CREATED, GAME_PACKET_SYNC, GAME_PACKET_ELEMENT_SYNCER,
          GAME_PACKET_ELEMENT_PARENT, GAME_PACKET_ELEMENT_NAME, GAME_PACKET_ELEMENT_DATA,
          GAME_PACKET_ELEMENT_DATA_CLEARED, GAME_PACKET_ELEMENT_DIMENSION, GAME_PACKET_ELEMENTS_DELETED,
          GAME_PACKET_PED_VEHICLE_STATE, GAME_PACKET_ENTITY_MODEL, GAME_PACKET_VEHICLE_COLOURS,
          GAME_PACKET_VEHICLE_FIXED, GAME_PACKET_VEHICLE_LOCKED, GAME_PACKET_VEHICLE_ENGINE,
          GAME_PACKET_WEAPON_GIVEN, GAME_PACKET_ENTITY_INTERIOR, GAME_PACKET_PLAYER_POSITION})
        ThroughTheClient(data, size, type, world);
    return 0;
}
