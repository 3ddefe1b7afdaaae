// Decodes one packet as the server framed it. Every read is checked against the received bytes: a packet
// that is cut short, carries bytes beyond its layout or has a bad frame becomes a tMalformed record.
#pragma once

#include "ServerRecords.h"

#include <Engine/CBinaryReader.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CServerPacketParser
{
public:
    static tServerRecord Parse(const void* data, size_t length);

private:
    // Index, flags, game, player, empty name, empty data.
    static constexpr size_t MIN_MACHINE_SIZE = 4 + 1 + 1 + 4 + 1 + 2;

    explicit CServerPacketParser(Zenthic3D::Stream* payload);

    bool Decode(uint32_t type, tServerRecord& record);
    template <class T> bool DecodeAs(tServerRecord& record);

    bool Read(tSessionAccepted& record);
    bool Read(tConfigVars& record);
    bool Read(tGameMode& record) { return m_Reader.ReadString(record.m_Text); }
    bool Read(tServerName& record) { return m_Reader.ReadString(record.m_Text); }
    bool Read(tSessionStart& record);
    bool Read(tMachinesAdded& record);
    bool Read(tMachinesRemoved& record) { return ReadIndices(record.m_Indices); }
    bool Read(tChat& record);
    bool Read(tNetworkEvent& record);
    bool Read(tResourcesStarted& record);
    bool Read(tResourceStopped& record) { return m_Reader.ReadUInt32(record.m_Key); }
    bool Read(tJoinComplete&) { return true; }
    bool Read(tPlayer& record) { return m_Reader.ReadInt32(record.m_NetworkId); }
    bool Read(tMachineData& record);
    bool Read(tMachineDataCleared& record) { return ReadIndices(record.m_Indices); }
    bool Read(tMachinePlayer& record);
    bool Read(tMachineFlags& record);
    bool Read(tFileVerification& record);

    bool ReadMachines(uint16_t count, std::vector<tMachineRecord>& machines);
    // The machine index and the machine's record.
    bool ReadMachine(tMachineRecord& machine);
    bool ReadData(std::vector<tDataEntry>& entries);
    bool ReadDataValue(tDataEntry& entry);
    bool ReadIndices(std::vector<int32_t>& indices);
    bool ReadResource(tResourceInfo& resource);
    bool ReadScript(tClientScript& script);
    bool ReadFile(tClientFile& file);
    // A u32 length and that many bytes.
    bool ReadBlock(std::string& bytes);
    bool ReadBytes(std::string& bytes, uint32_t length);
    // Whether the rest of the data can hold `count` items of at least `minimumSize` bytes each: counts
    // come from the peer and must not size anything the data cannot back.
    bool Holds(uint32_t count, size_t minimumSize);

    Zenthic3D::CBinaryReader m_Reader;
};
