#include "CServerPacketParser.h"

#include <Network/GamePacketTypes.h>

#include <Network/NetTypes.h>

#include <Engine/CMemoryStream.h>

using namespace Zenthic3D;

tServerRecord CServerPacketParser::Parse(const void* data, size_t length)
{
    tServerRecord record;
    Strong<CMemoryStream> stream(new CMemoryStream(data, length));
    CBinaryReader frame(stream.Get());
    uint32_t magic = 0;
    if (frame.ReadUInt32(magic) && magic == PACKET_MAGIC && frame.ReadUInt32(record.m_Type))
    {
        CServerPacketParser parser(stream.Get());
        if (parser.Decode(record.m_Type, record))
            return record;
    }
    record.m_Data = tMalformed{std::string(static_cast<const char*>(data), length)};
    return record;
}

CServerPacketParser::CServerPacketParser(Stream* payload) : m_Reader(payload) {}

bool CServerPacketParser::Decode(uint32_t type, tServerRecord& record)
{
    switch (type)
    {
    case GAME_PACKET_SESSION_ACCEPTED:
        return DecodeAs<tSessionAccepted>(record);
    case GAME_PACKET_PLAYER:
        return DecodeAs<tPlayer>(record);
    case GAME_PACKET_CHAT:
        return DecodeAs<tChat>(record);
    case GAME_PACKET_RESOURCES_STARTED:
        return DecodeAs<tResourcesStarted>(record);
    case GAME_PACKET_RESOURCE_STOPPED:
        return DecodeAs<tResourceStopped>(record);
    case GAME_PACKET_NETWORK_EVENT:
        return DecodeAs<tNetworkEvent>(record);
    case GAME_PACKET_JOIN_COMPLETE:
        return DecodeAs<tJoinComplete>(record);
    case GAME_PACKET_GAME_MODE:
        return DecodeAs<tGameMode>(record);
    case GAME_PACKET_SESSION_START:
        return DecodeAs<tSessionStart>(record);
    case GAME_PACKET_MACHINE_ADDED:
        return DecodeAs<tMachinesAdded>(record);
    case GAME_PACKET_MACHINE_REMOVED:
        return DecodeAs<tMachinesRemoved>(record);
    case GAME_PACKET_MACHINE_DATA:
        return DecodeAs<tMachineData>(record);
    case GAME_PACKET_MACHINE_DATA_CLEARED:
        return DecodeAs<tMachineDataCleared>(record);
    case GAME_PACKET_MACHINE_PLAYER:
        return DecodeAs<tMachinePlayer>(record);
    case GAME_PACKET_SERVER_NAME:
        return DecodeAs<tServerName>(record);
    case GAME_PACKET_CONFIG_VARS:
        return DecodeAs<tConfigVars>(record);
    case GAME_PACKET_MACHINE_FLAGS:
        return DecodeAs<tMachineFlags>(record);
    case GAME_PACKET_FILE_VERIFICATION:
        return DecodeAs<tFileVerification>(record);
    default:
    {
        tRawPacket raw;
        if (!ReadBytes(raw.m_Payload, static_cast<uint32_t>(m_Reader.GetRemaining())))
            return false;
        record.m_Data = std::move(raw);
        return true;
    }
    }
}

template <class T> bool CServerPacketParser::DecodeAs(tServerRecord& record)
{
    T decoded;
    if (!Read(decoded) || m_Reader.GetRemaining() != 0)
        return false;
    record.m_Data = std::move(decoded);
    return true;
}

bool CServerPacketParser::Read(tSessionAccepted& record)
{
    return m_Reader.ReadInt32(record.m_MachineIndex) && m_Reader.ReadUInt16(record.m_HttpPort) &&
           m_Reader.ReadString(record.m_HttpUrl) && m_Reader.ReadUInt16(record.m_SyncInterval) &&
           m_Reader.ReadUInt8(record.m_Reserved) && m_Reader.ReadUInt8(record.m_SyncMethod);
}

bool CServerPacketParser::Read(tConfigVars& record)
{
    uint16_t count;
    if (!m_Reader.ReadUInt16(count))
        return false;
    for (uint16_t index = 0; index < count; ++index)
    {
        // Each variable announces the length of its two strings, which must agree with them.
        uint32_t recordLength;
        if (!m_Reader.ReadCount(recordLength))
            return false;
        int64_t start = m_Reader.GetStream()->Tell();
        std::pair<std::string, std::string> variable;
        if (!m_Reader.ReadString(variable.first) || !m_Reader.ReadString(variable.second) ||
            m_Reader.GetStream()->Tell() - start != recordLength)
            return false;
        record.m_Variables.push_back(std::move(variable));
    }
    return true;
}

bool CServerPacketParser::Read(tSessionStart& record)
{
    uint16_t count;
    return m_Reader.ReadUInt16(count) && m_Reader.ReadUInt16(record.m_PlayerLimit) &&
           ReadMachines(count, record.m_Machines);
}

bool CServerPacketParser::Read(tMachinesAdded& record)
{
    uint16_t count;
    return m_Reader.ReadUInt16(count) && ReadMachines(count, record.m_Machines);
}

bool CServerPacketParser::Read(tChat& record)
{
    uint32_t length;
    return m_Reader.ReadUInt32(length) && m_Reader.ReadUInt32(record.m_Colour) &&
           ReadBytes(record.m_Text, length);
}

bool CServerPacketParser::Read(tNetworkEvent& record)
{
    record.m_pArguments = Strong<CArgumentArray>(new CArgumentArray());
    return m_Reader.ReadString(record.m_Name) && record.m_pArguments->Read(m_Reader.GetStream());
}

bool CServerPacketParser::Read(tResourcesStarted& record)
{
    uint32_t count;
    if (!m_Reader.ReadUInt32(count))
        return false;
    // The count comes from the peer: grow with what the data really holds.
    for (uint32_t index = 0; index < count; ++index)
    {
        tResourceInfo resource;
        if (!ReadResource(resource))
            return false;
        record.m_Resources.push_back(std::move(resource));
    }
    return true;
}

bool CServerPacketParser::Read(tMachineData& record)
{
    uint16_t count;
    if (!m_Reader.ReadUInt16(count) || !Holds(count, sizeof(int32_t) + sizeof(uint16_t)))
        return false;
    record.m_Machines.resize(count);
    for (tMachineData::tMachine& machine : record.m_Machines)
    {
        if (!m_Reader.ReadInt32(machine.m_Index) || !ReadData(machine.m_Entries))
            return false;
    }
    return true;
}

bool CServerPacketParser::Read(tMachinePlayer& record)
{
    uint16_t count;
    if (!m_Reader.ReadUInt16(count) || !Holds(count, 2 * sizeof(int32_t)))
        return false;
    record.m_IndexAndPlayer.resize(count);
    for (std::pair<int32_t, int32_t>& entry : record.m_IndexAndPlayer)
    {
        if (!m_Reader.ReadInt32(entry.first) || !m_Reader.ReadInt32(entry.second))
            return false;
    }
    return true;
}

bool CServerPacketParser::Read(tMachineFlags& record)
{
    uint16_t count;
    if (!m_Reader.ReadUInt16(count) || !Holds(count, sizeof(int32_t) + sizeof(uint8_t)))
        return false;
    record.m_IndexAndFlags.resize(count);
    for (std::pair<int32_t, uint8_t>& entry : record.m_IndexAndFlags)
    {
        if (!m_Reader.ReadInt32(entry.first) || !m_Reader.ReadUInt8(entry.second))
            return false;
    }
    return true;
}

bool CServerPacketParser::Read(tFileVerification& record)
{
    uint32_t count;
    if (!m_Reader.ReadUInt32(count))
        return false;
    for (uint32_t index = 0; index < count; ++index)
    {
        std::string path;
        if (!m_Reader.ReadString(path))
            return false;
        record.m_Paths.push_back(std::move(path));
    }
    return true;
}

bool CServerPacketParser::ReadMachines(uint16_t count, std::vector<tMachineRecord>& machines)
{
    if (!Holds(count, MIN_MACHINE_SIZE))
        return false;
    machines.resize(count);
    for (tMachineRecord& machine : machines)
    {
        if (!ReadMachine(machine))
            return false;
    }
    return true;
}

bool CServerPacketParser::ReadMachine(tMachineRecord& machine)
{
    return m_Reader.ReadInt32(machine.m_Index) && m_Reader.ReadUInt8(machine.m_Flags) &&
           m_Reader.ReadUInt8(machine.m_Game) && m_Reader.ReadInt32(machine.m_Player) &&
           m_Reader.ReadString(machine.m_Name) && ReadData(machine.m_Data);
}

bool CServerPacketParser::ReadData(std::vector<tDataEntry>& entries)
{
    uint16_t count;
    // An entry is at least an empty key and a type byte.
    if (!m_Reader.ReadUInt16(count) || !Holds(count, 2))
        return false;
    entries.resize(count);
    for (tDataEntry& entry : entries)
    {
        if (!m_Reader.ReadString(entry.m_Key) || !m_Reader.ReadUInt8(entry.m_Type) || !ReadDataValue(entry))
            return false;
    }
    return true;
}

bool CServerPacketParser::ReadDataValue(tDataEntry& entry)
{
    if (entry.m_Type == ARGUMENT_NETOBJECT)
        return m_Reader.ReadInt32(entry.m_NetworkId);
    entry.m_pValue = Strong<CArgument>(CArgument::Create(entry.m_Type));
    return entry.m_pValue && entry.m_pValue->Read(m_Reader.GetStream());
}

bool CServerPacketParser::ReadIndices(std::vector<int32_t>& indices)
{
    uint16_t count;
    if (!m_Reader.ReadUInt16(count) || !Holds(count, sizeof(int32_t)))
        return false;
    indices.resize(count);
    for (int32_t& index : indices)
    {
        if (!m_Reader.ReadInt32(index))
            return false;
    }
    return true;
}

bool CServerPacketParser::ReadResource(tResourceInfo& resource)
{
    uint32_t scripts;
    if (!m_Reader.ReadString(resource.m_Name) || !m_Reader.ReadUInt32(scripts))
        return false;
    for (uint32_t index = 0; index < scripts; ++index)
    {
        tClientScript script;
        if (!ReadScript(script))
            return false;
        resource.m_Scripts.push_back(std::move(script));
    }
    uint32_t files;
    if (!m_Reader.ReadUInt32(files))
        return false;
    for (uint32_t index = 0; index < files; ++index)
    {
        tClientFile file;
        if (!ReadFile(file))
            return false;
        resource.m_Files.push_back(std::move(file));
    }
    return true;
}

bool CServerPacketParser::ReadScript(tClientScript& script)
{
    return m_Reader.ReadUInt8(script.m_Kind) && m_Reader.ReadString(script.m_Path) &&
           ReadBlock(script.m_Content);
}

bool CServerPacketParser::ReadFile(tClientFile& file)
{
    return m_Reader.ReadString(file.m_Path) && m_Reader.ReadString(file.m_Hash) &&
           m_Reader.ReadUInt32(file.m_Size) && m_Reader.ReadUInt32(file.m_Checksum);
}

bool CServerPacketParser::ReadBlock(std::string& bytes)
{
    uint32_t length;
    return m_Reader.ReadUInt32(length) && ReadBytes(bytes, length);
}

bool CServerPacketParser::ReadBytes(std::string& bytes, uint32_t length)
{
    // The length comes from the peer: never allocate beyond what was received.
    if (length > m_Reader.GetRemaining())
        return false;
    bytes.resize(length);
    return m_Reader.ReadBytes(bytes.data(), length);
}

bool CServerPacketParser::Holds(uint32_t count, size_t minimumSize)
{
    return static_cast<uint64_t>(count) * minimumSize <= static_cast<uint64_t>(m_Reader.GetRemaining());
}
