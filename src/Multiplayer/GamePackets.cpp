#include <Multiplayer/GamePackets.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

#include <limits>

namespace Zenthic3D
{
namespace
{
// Flags, game, player, an empty name and an empty data map.
constexpr size_t MIN_MACHINE_RECORD_SIZE = 1 + 1 + 4 + 1 + 2;
// An empty key and a type byte.
constexpr size_t MIN_DATA_ENTRY_SIZE = 1 + 1;
// An empty name and no scripts or files.
constexpr size_t MIN_RESOURCE_SIZE = 1 + 4 + 4;
// A kind, an empty path and an empty content.
constexpr size_t MIN_SCRIPT_SIZE = 1 + 1 + 4;
// An empty path, an empty hash, the size and the checksum.
constexpr size_t MIN_FILE_SIZE = 1 + 1 + 4 + 4;

// Whether the rest of the data can hold `count` items of at least `minimumSize` bytes each: counts come
// from the peer and must not size anything the data cannot back.
bool Holds(CBinaryReader& reader, uint32_t count, size_t minimumSize)
{
    return static_cast<uint64_t>(count) * minimumSize <= static_cast<uint64_t>(reader.GetRemaining());
}

bool ReadBytes(CBinaryReader& reader, std::string& bytes, uint32_t length)
{
    if (length > reader.GetRemaining())
        return false;
    bytes.resize(length);
    return reader.ReadBytes(bytes.data(), length);
}

// A u32 length and that many bytes.
bool ReadBlock(CBinaryReader& reader, std::string& bytes)
{
    uint32_t length;
    return reader.ReadUInt32(length) && ReadBytes(reader, bytes, length);
}

bool WriteBlock(CBinaryWriter& writer, const std::string& bytes)
{
    return bytes.size() <= std::numeric_limits<uint32_t>::max() &&
           writer.WriteUInt32(static_cast<uint32_t>(bytes.size())) &&
           writer.WriteBytes(bytes.data(), bytes.size());
}

// The 16-bit count in front of a list; false when the list is too long for it.
template <class TList> bool WriteCount16(CBinaryWriter& writer, const TList& list)
{
    return list.size() <= std::numeric_limits<uint16_t>::max() &&
           writer.WriteUInt16(static_cast<uint16_t>(list.size()));
}

bool ReadIndices(Stream* stream, std::vector<int32_t>& indices)
{
    CBinaryReader reader(stream);
    uint16_t count;
    if (!reader.ReadUInt16(count) || !Holds(reader, count, sizeof(int32_t)))
        return false;
    indices.resize(count);
    for (int32_t& index : indices)
    {
        if (!reader.ReadInt32(index))
            return false;
    }
    return true;
}

bool WriteIndices(Stream* stream, const std::vector<int32_t>& indices)
{
    CBinaryWriter writer(stream);
    if (!WriteCount16(writer, indices))
        return false;
    for (int32_t index : indices)
    {
        if (!writer.WriteInt32(index))
            return false;
    }
    return true;
}

// A machine's index in front of its record, per machine.
bool ReadMachines(Stream* stream, uint16_t count, std::vector<tMachineRecord>& machines)
{
    CBinaryReader reader(stream);
    if (!Holds(reader, count, sizeof(int32_t) + MIN_MACHINE_RECORD_SIZE))
        return false;
    machines.resize(count);
    for (tMachineRecord& machine : machines)
    {
        if (!reader.ReadInt32(machine.m_Index) || !machine.Read(stream))
            return false;
    }
    return true;
}

bool WriteMachines(Stream* stream, const std::vector<tMachineRecord>& machines)
{
    CBinaryWriter writer(stream);
    for (const tMachineRecord& machine : machines)
    {
        if (!writer.WriteInt32(machine.m_Index) || !machine.Write(stream))
            return false;
    }
    return true;
}

// The element-data layout wherever it travels: a 16-bit count, then per entry the key before the type.
bool ReadData(Stream* stream, std::vector<tDataEntry>& entries)
{
    CBinaryReader reader(stream);
    uint16_t count;
    if (!reader.ReadUInt16(count) || !Holds(reader, count, MIN_DATA_ENTRY_SIZE))
        return false;
    entries.resize(count);
    for (tDataEntry& entry : entries)
    {
        if (!entry.Read(stream))
            return false;
    }
    return true;
}

bool WriteData(Stream* stream, const std::vector<tDataEntry>& entries)
{
    CBinaryWriter writer(stream);
    if (!WriteCount16(writer, entries))
        return false;
    for (const tDataEntry& entry : entries)
    {
        if (!entry.Write(stream))
            return false;
    }
    return true;
}
} // namespace

tDataEntry MakeDataEntry(const char* key, const CArgument* value)
{
    tDataEntry entry;
    entry.m_Key = key;
    if (value)
    {
        entry.m_Type = value->GetType();
        entry.m_pValue = Strong<CArgument>::Retain(const_cast<CArgument*>(value));
    }
    return entry;
}

bool tDataEntry::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    if (!reader.ReadString(m_Key) || !reader.ReadUInt8(m_Type))
        return false;
    if (m_Type == ARGUMENT_NETOBJECT)
        return reader.ReadInt32(m_NetworkId);
    m_pValue = Strong<CArgument>(CArgument::Create(m_Type));
    return m_pValue && m_pValue->Read(stream);
}

bool tDataEntry::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!writer.WriteString(m_Key) || !writer.WriteUInt8(m_Type))
        return false;
    if (m_pValue)
        return m_pValue->Write(stream);
    return m_Type != ARGUMENT_NETOBJECT || writer.WriteInt32(m_NetworkId);
}

bool tMachineRecord::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadUInt8(m_Flags) && reader.ReadUInt8(m_Game) && reader.ReadInt32(m_Player) &&
           reader.ReadString(m_Name) && ReadData(stream, m_Data);
}

bool tMachineRecord::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteUInt8(m_Flags) && writer.WriteUInt8(m_Game) && writer.WriteInt32(m_Player) &&
           writer.WriteString(m_Name) && WriteData(stream, m_Data);
}

bool tConnectRequest::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    m_Read = READ_NOTHING;
    if (!reader.ReadUInt32(m_Protocol))
        return false;
    m_Read = READ_PROTOCOL;
    for (uint32_t& part : m_Version)
    {
        if (!reader.ReadUInt32(part))
            return false;
    }
    m_Read = READ_VERSION;
    if (!reader.ReadString(m_Password))
        return false;
    m_Read = READ_PASSWORD;
    uint16_t nameLength;
    if (!reader.ReadUInt16(nameLength) || !ReadBytes(reader, m_Name, nameLength))
        return false;
    m_Read = READ_NAME;
    if (!reader.ReadUInt8(m_Game))
        return false;
    m_Read = READ_GAME;
    return true;
}

bool tConnectRequest::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    bool written = writer.WriteUInt32(m_Protocol);
    for (uint32_t part : m_Version)
        written = written && writer.WriteUInt32(part);
    return written && writer.WriteString(m_Password) &&
           writer.WriteUInt16(static_cast<uint16_t>(m_Name.size())) &&
           writer.WriteBytes(m_Name.data(), m_Name.size()) && writer.WriteUInt8(m_Game);
}

bool tClientChat::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return ReadBlock(reader, m_Text);
}

bool tClientChat::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return WriteBlock(writer, m_Text);
}

bool tClientCommand::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return ReadBlock(reader, m_Command) && ReadBlock(reader, m_Parameters);
}

bool tClientCommand::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return WriteBlock(writer, m_Command) && WriteBlock(writer, m_Parameters);
}

bool tLeaveRequest::Read(Stream* stream)
{
    uint32_t reason;
    if (CBinaryReader(stream).ReadUInt32(reason))
        m_Reason = reason;
    else
        m_Reason.reset();
    return true;
}

bool tLeaveRequest::Write(Stream* stream) const
{
    return !m_Reason || CBinaryWriter(stream).WriteUInt32(*m_Reason);
}

bool tElementsEnabled::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadBoolean(m_bEnabled);
}

bool tElementsEnabled::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteBoolean(m_bEnabled);
}

bool tSessionAccepted::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_MachineIndex) && reader.ReadUInt16(m_HttpPort) &&
           reader.ReadString(m_HttpUrl) && reader.ReadUInt16(m_SyncInterval) &&
           reader.ReadUInt8(m_Reserved) && reader.ReadUInt8(m_SyncMethod);
}

bool tSessionAccepted::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_MachineIndex) && writer.WriteUInt16(m_HttpPort) &&
           writer.WriteString(m_HttpUrl) && writer.WriteUInt16(m_SyncInterval) &&
           writer.WriteUInt8(m_Reserved) && writer.WriteUInt8(m_SyncMethod);
}

bool tConfigVars::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint16_t count;
    if (!reader.ReadUInt16(count))
        return false;
    m_Variables.clear();
    for (uint16_t index = 0; index < count; ++index)
    {
        // Each variable announces the length of its two strings, which must agree with them.
        uint32_t recordLength;
        if (!reader.ReadCount(recordLength))
            return false;
        int64_t start = stream->Tell();
        std::pair<std::string, std::string> variable;
        if (!reader.ReadString(variable.first) || !reader.ReadString(variable.second) ||
            stream->Tell() - start != recordLength)
            return false;
        m_Variables.push_back(std::move(variable));
    }
    return true;
}

bool tConfigVars::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!WriteCount16(writer, m_Variables))
        return false;
    for (const auto& variable : m_Variables)
    {
        size_t length = GetCountSize(static_cast<uint32_t>(variable.first.size())) + variable.first.size() +
                        GetCountSize(static_cast<uint32_t>(variable.second.size())) + variable.second.size();
        if (length > std::numeric_limits<uint32_t>::max() ||
            !writer.WriteCount(static_cast<uint32_t>(length)) || !writer.WriteString(variable.first) ||
            !writer.WriteString(variable.second))
            return false;
    }
    return true;
}

bool tGameMode::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadString(m_Text);
}

bool tGameMode::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteString(m_Text);
}

bool tServerName::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadString(m_Text);
}

bool tServerName::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteString(m_Text);
}

bool tSessionStart::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint16_t count;
    return reader.ReadUInt16(count) && reader.ReadUInt16(m_PlayerLimit) &&
           ReadMachines(stream, count, m_Machines);
}

bool tSessionStart::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return WriteCount16(writer, m_Machines) && writer.WriteUInt16(m_PlayerLimit) &&
           WriteMachines(stream, m_Machines);
}

bool tMachinesAdded::Read(Stream* stream)
{
    uint16_t count;
    return CBinaryReader(stream).ReadUInt16(count) && ReadMachines(stream, count, m_Machines);
}

bool tMachinesAdded::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return WriteCount16(writer, m_Machines) && WriteMachines(stream, m_Machines);
}

bool tChat::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint32_t length;
    return reader.ReadUInt32(length) && reader.ReadUInt32(m_Colour) && ReadBytes(reader, m_Text, length);
}

bool tChat::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return m_Text.size() <= std::numeric_limits<uint32_t>::max() &&
           writer.WriteUInt32(static_cast<uint32_t>(m_Text.size())) && writer.WriteUInt32(m_Colour) &&
           writer.WriteBytes(m_Text.data(), m_Text.size());
}

bool tNetworkEvent::ReadName(Stream* stream)
{
    return CBinaryReader(stream).ReadString(m_Name);
}

bool tNetworkEvent::ReadArguments(Stream* stream, CNetObjectMgr* elements)
{
    m_pArguments = Strong<CArgumentArray>(new CArgumentArray());
    m_pArguments->SetNetObjectMgr(elements);
    return m_pArguments->Read(stream);
}

bool tNetworkEvent::Write(Stream* stream) const
{
    return m_pArguments && CBinaryWriter(stream).WriteString(m_Name) && m_pArguments->Write(stream);
}

bool tResourceInfo::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint32_t scripts;
    if (!reader.ReadString(m_Name) || !reader.ReadUInt32(scripts) || !Holds(reader, scripts, MIN_SCRIPT_SIZE))
        return false;
    m_Scripts.resize(scripts);
    for (tClientScript& script : m_Scripts)
    {
        if (!reader.ReadUInt8(script.m_Kind) || !reader.ReadString(script.m_Path) ||
            !ReadBlock(reader, script.m_Content))
            return false;
    }
    uint32_t files;
    if (!reader.ReadUInt32(files) || !Holds(reader, files, MIN_FILE_SIZE))
        return false;
    m_Files.resize(files);
    for (tClientFile& file : m_Files)
    {
        if (!reader.ReadString(file.m_Path) || !reader.ReadString(file.m_Hash) ||
            !reader.ReadUInt32(file.m_Size) || !reader.ReadUInt32(file.m_Checksum))
            return false;
    }
    return true;
}

bool tResourceInfo::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!writer.WriteString(m_Name) || !writer.WriteUInt32(static_cast<uint32_t>(m_Scripts.size())))
        return false;
    for (const tClientScript& script : m_Scripts)
    {
        if (!writer.WriteUInt8(script.m_Kind) || !writer.WriteString(script.m_Path) ||
            !WriteBlock(writer, script.m_Content))
            return false;
    }
    if (!writer.WriteUInt32(static_cast<uint32_t>(m_Files.size())))
        return false;
    for (const tClientFile& file : m_Files)
    {
        if (!writer.WriteString(file.m_Path) || !writer.WriteString(file.m_Hash) ||
            !writer.WriteUInt32(file.m_Size) || !writer.WriteUInt32(file.m_Checksum))
            return false;
    }
    return true;
}

bool tResourcesStarted::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint32_t count;
    if (!reader.ReadUInt32(count) || !Holds(reader, count, MIN_RESOURCE_SIZE))
        return false;
    m_Resources.resize(count);
    for (tResourceInfo& resource : m_Resources)
    {
        if (!resource.Read(stream))
            return false;
    }
    return true;
}

bool tResourcesStarted::Write(Stream* stream) const
{
    if (!CBinaryWriter(stream).WriteUInt32(static_cast<uint32_t>(m_Resources.size())))
        return false;
    for (const tResourceInfo& resource : m_Resources)
    {
        if (!resource.Write(stream))
            return false;
    }
    return true;
}

bool tResourceStopped::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadUInt32(m_Key);
}

bool tResourceStopped::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteUInt32(m_Key);
}

bool tFileVerificationRequest::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint32_t count;
    // A path is at least its one-byte length.
    if (!reader.ReadUInt32(count) || !Holds(reader, count, 1))
        return false;
    m_Paths.resize(count);
    for (std::string& path : m_Paths)
    {
        if (!reader.ReadString(path))
            return false;
    }
    return true;
}

bool tFileVerificationRequest::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (m_Paths.size() > std::numeric_limits<uint32_t>::max() ||
        !writer.WriteUInt32(static_cast<uint32_t>(m_Paths.size())))
        return false;
    for (const std::string& path : m_Paths)
    {
        if (!writer.WriteString(path))
            return false;
    }
    return true;
}

bool tFileDigests::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint32_t count;
    if (!reader.ReadUInt32(count) || !Holds(reader, count, sizeof(uint32_t) * 4))
        return false;
    m_Digests.resize(count);
    for (std::array<uint32_t, 4>& digest : m_Digests)
    {
        for (uint32_t& word : digest)
        {
            if (!reader.ReadUInt32(word))
                return false;
        }
    }
    return true;
}

bool tFileDigests::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (m_Digests.size() > std::numeric_limits<uint32_t>::max() ||
        !writer.WriteUInt32(static_cast<uint32_t>(m_Digests.size())))
        return false;
    for (const std::array<uint32_t, 4>& digest : m_Digests)
    {
        for (uint32_t word : digest)
        {
            if (!writer.WriteUInt32(word))
                return false;
        }
    }
    return true;
}

bool tMachineFlags::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint16_t count;
    if (!reader.ReadUInt16(count) || !Holds(reader, count, sizeof(int32_t) + sizeof(uint8_t)))
        return false;
    m_IndexAndFlags.resize(count);
    for (auto& entry : m_IndexAndFlags)
    {
        if (!reader.ReadInt32(entry.first) || !reader.ReadUInt8(entry.second))
            return false;
    }
    return true;
}

bool tMachineFlags::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!WriteCount16(writer, m_IndexAndFlags))
        return false;
    for (const auto& entry : m_IndexAndFlags)
    {
        if (!writer.WriteInt32(entry.first) || !writer.WriteUInt8(entry.second))
            return false;
    }
    return true;
}
template <uint32_t PacketType> bool tIdList<PacketType>::Read(Stream* stream)
{
    return ReadIndices(stream, m_Ids);
}

template <uint32_t PacketType> bool tIdList<PacketType>::Write(Stream* stream) const
{
    return WriteIndices(stream, m_Ids);
}

template struct tIdList<GAME_PACKET_MACHINE_REMOVED>;
template struct tIdList<GAME_PACKET_MACHINE_DATA_CLEARED>;
template struct tIdList<GAME_PACKET_ELEMENTS_DELETED>;
template struct tIdList<GAME_PACKET_ELEMENT_DATA_CLEARED>;

template <uint32_t PacketType> bool tSingleId<PacketType>::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadInt32(m_NetworkId);
}

template <uint32_t PacketType> bool tSingleId<PacketType>::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteInt32(m_NetworkId);
}

template struct tSingleId<GAME_PACKET_PLAYER>;
template struct tSingleId<GAME_PACKET_SYNCER_CLAIM>;
template struct tSingleId<GAME_PACKET_PED_JUMP>;
template struct tSingleId<GAME_PACKET_PED_CROUCH>;
template struct tSingleId<GAME_PACKET_PED_UNCROUCH>;
template struct tSingleId<GAME_PACKET_PED_SIGNAL>;

template <uint32_t PacketType> bool tIdPairs<PacketType>::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint16_t count;
    if (!reader.ReadUInt16(count) || !Holds(reader, count, 2 * sizeof(int32_t)))
        return false;
    m_Pairs.resize(count);
    for (auto& entry : m_Pairs)
    {
        if (!reader.ReadInt32(entry.first) || !reader.ReadInt32(entry.second))
            return false;
    }
    return true;
}

template <uint32_t PacketType> bool tIdPairs<PacketType>::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!WriteCount16(writer, m_Pairs))
        return false;
    for (const auto& entry : m_Pairs)
    {
        if (!writer.WriteInt32(entry.first) || !writer.WriteInt32(entry.second))
            return false;
    }
    return true;
}

template struct tIdPairs<GAME_PACKET_MACHINE_PLAYER>;
template struct tIdPairs<GAME_PACKET_ELEMENT_SYNCER>;
template struct tIdPairs<GAME_PACKET_ELEMENT_PARENT>;
template struct tIdPairs<GAME_PACKET_ELEMENT_DIMENSION>;

template <uint32_t PacketType> bool tDataRecords<PacketType>::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint16_t count;
    if (!reader.ReadUInt16(count) || !Holds(reader, count, sizeof(int32_t) + sizeof(uint16_t)))
        return false;
    m_Owners.resize(count);
    for (tOwner& owner : m_Owners)
    {
        if (!reader.ReadInt32(owner.m_Id) || !ReadData(stream, owner.m_Entries))
            return false;
    }
    return true;
}

template <uint32_t PacketType> bool tDataRecords<PacketType>::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!WriteCount16(writer, m_Owners))
        return false;
    for (const tOwner& owner : m_Owners)
    {
        if (!writer.WriteInt32(owner.m_Id) || !WriteData(stream, owner.m_Entries))
            return false;
    }
    return true;
}

template struct tDataRecords<GAME_PACKET_MACHINE_DATA>;
template struct tDataRecords<GAME_PACKET_ELEMENT_DATA>;

bool tElementName::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint16_t count;
    if (!reader.ReadUInt16(count) || !Holds(reader, count, sizeof(int32_t) + 1))
        return false;
    m_Names.resize(count);
    for (auto& entry : m_Names)
    {
        if (!reader.ReadInt32(entry.first) || !reader.ReadString(entry.second))
            return false;
    }
    return true;
}

bool tElementName::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!WriteCount16(writer, m_Names))
        return false;
    for (const auto& entry : m_Names)
    {
        if (!writer.WriteInt32(entry.first) || !writer.WriteString(entry.second))
            return false;
    }
    return true;
}

bool tElementCreateData::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_Syncer) && reader.ReadInt32(m_Parent) && reader.ReadInt32(m_Dimension) &&
           reader.ReadString(m_Name) && ReadData(stream, m_Data);
}

bool tElementCreateData::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_Syncer) && writer.WriteInt32(m_Parent) && writer.WriteInt32(m_Dimension) &&
           writer.WriteString(m_Name) && WriteData(stream, m_Data);
}

template <uint32_t PacketType> bool tElementRecords<PacketType>::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint16_t count;
    if (!reader.ReadUInt16(count) ||
        !Holds(reader, count, sizeof(uint16_t) + tElementRecord::IDENTIFIER_SIZE))
        return false;
    m_Records.clear();
    m_Records.reserve(count);
    for (uint16_t index = 0; index < count; ++index)
    {
        uint16_t length;
        if (!reader.ReadUInt16(length) || length < tElementRecord::IDENTIFIER_SIZE ||
            length > reader.GetRemaining())
            return false;
        tElementRecord record;
        if (!reader.ReadUInt32(record.m_Type) || !reader.ReadInt32(record.m_NetworkId) ||
            !ReadBytes(reader, record.m_Data, length - tElementRecord::IDENTIFIER_SIZE))
            return false;
        m_Records.push_back(std::move(record));
    }
    return true;
}

template <uint32_t PacketType> bool tElementRecords<PacketType>::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!WriteCount16(writer, m_Records))
        return false;
    for (const tElementRecord& record : m_Records)
    {
        size_t length = tElementRecord::IDENTIFIER_SIZE + record.m_Data.size();
        if (length > CElementBatch::MAX_RECORD_SIZE || !writer.WriteUInt16(static_cast<uint16_t>(length)) ||
            !writer.WriteUInt32(record.m_Type) || !writer.WriteInt32(record.m_NetworkId) ||
            !writer.WriteBytes(record.m_Data.data(), record.m_Data.size()))
            return false;
    }
    return true;
}

template struct tElementRecords<GAME_PACKET_SYNC>;
template struct tElementRecords<GAME_PACKET_ELEMENTS_CREATED>;

bool CElementBatch::Add(const void* record, size_t size)
{
    if (size > MAX_RECORD_SIZE || m_Count == std::numeric_limits<uint16_t>::max())
        return false;
    if (!m_pPacket)
    {
        m_pPacket = Strong<Packet>(new Packet(m_PacketType));
        m_CountPosition = m_pPacket->Tell();
        CBinaryWriter(m_pPacket.Get()).WriteUInt16(0);
    }
    CBinaryWriter writer(m_pPacket.Get());
    if (!writer.WriteUInt16(static_cast<uint16_t>(size)) || !writer.WriteBytes(record, size))
        return false;
    ++m_Count;
    return true;
}

Strong<Packet> CElementBatch::Finish()
{
    if (!m_pPacket)
        return Strong<Packet>();
    m_pPacket->Seek(m_CountPosition, SEEK_ORIGIN_BEGIN);
    CBinaryWriter(m_pPacket.Get()).WriteUInt16(m_Count);
    m_pPacket->Seek(0, SEEK_ORIGIN_END);
    return std::move(m_pPacket);
}

// What the server changes on elements that clients already have.

template struct tSingleId<GAME_PACKET_VEHICLE_FIXED>;

template <uint32_t PacketType> bool tIdByte<PacketType>::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_NetworkId) && reader.ReadUInt8(m_Value);
}

template <uint32_t PacketType> bool tIdByte<PacketType>::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_NetworkId) && writer.WriteUInt8(m_Value);
}

template struct tIdByte<GAME_PACKET_VEHICLE_LOCKED>;
template struct tIdByte<GAME_PACKET_VEHICLE_ENGINE>;
template struct tIdByte<GAME_PACKET_ENTITY_INTERIOR>;
template struct tIdByte<GAME_PACKET_VEHICLE_RELAY_SWITCH>;
template struct tIdByte<GAME_PACKET_PED_BYTE_A>;
template struct tIdByte<GAME_PACKET_PED_BYTE_B>;

bool tPedVehicleState::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_PedId) && reader.ReadInt32(m_VehicleId) && reader.ReadUInt8(m_Seat) &&
           reader.ReadUInt8(m_State);
}

bool tPedVehicleState::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_PedId) && writer.WriteInt32(m_VehicleId) && writer.WriteUInt8(m_Seat) &&
           writer.WriteUInt8(m_State);
}

bool tEntityModel::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_NetworkId) && reader.ReadInt32(m_Model);
}

bool tEntityModel::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_NetworkId) && writer.WriteInt32(m_Model);
}

bool tVehicleColours::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    if (!reader.ReadInt32(m_NetworkId) || !reader.ReadBoolean(m_bRGB))
        return false;
    for (size_t slot = 0; slot < m_Colours.size(); ++slot)
    {
        if (m_bRGB ? !reader.ReadUInt32(m_RGBColours[slot]) : !reader.ReadUInt8(m_Colours[slot]))
            return false;
    }
    return true;
}

bool tVehicleColours::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!writer.WriteInt32(m_NetworkId) || !writer.WriteBoolean(m_bRGB))
        return false;
    for (size_t slot = 0; slot < m_Colours.size(); ++slot)
    {
        if (m_bRGB ? !writer.WriteUInt32(m_RGBColours[slot]) : !writer.WriteUInt8(m_Colours[slot]))
            return false;
    }
    return true;
}

bool tWeaponGiven::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_PedId) && reader.ReadInt32(m_Weapon) && reader.ReadInt32(m_Ammunition) &&
           reader.ReadBoolean(m_bMakeCurrent);
}

bool tWeaponGiven::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_PedId) && writer.WriteInt32(m_Weapon) && writer.WriteInt32(m_Ammunition) &&
           writer.WriteBoolean(m_bMakeCurrent);
}

bool tPlayerPosition::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_NetworkId) && reader.ReadVector3D(m_Position.data());
}

bool tPlayerPosition::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_NetworkId) && writer.WriteVector3D(m_Position.data());
}

template <uint32_t PacketType, class TValue> bool tSingleValue<PacketType, TValue>::Read(Stream* stream)
{
    return stream->Read(&m_Value, sizeof(m_Value)) == sizeof(m_Value);
}

template <uint32_t PacketType, class TValue>
bool tSingleValue<PacketType, TValue>::Write(Stream* stream) const
{
    return stream->Write(&m_Value, sizeof(m_Value)) == sizeof(m_Value);
}

template struct tSingleValue<GAME_PACKET_WORLD_TIMER, int64_t>;
template struct tSingleValue<GAME_PACKET_SSV_BRIDGE, int64_t>;
template struct tSingleValue<GAME_PACKET_MINUTE_DURATION, int32_t>;
template struct tSingleValue<GAME_PACKET_CAMERA_INTERIOR, uint8_t>;
template struct tSingleValue<GAME_PACKET_TRAINERS, uint8_t>;
template struct tSingleValue<GAME_PACKET_QUICK_MATCH_REQUEST, int8_t>;
template struct tSingleValue<GAME_PACKET_QUICK_MATCH_ANSWER, int32_t>;
template struct tSingleValue<GAME_PACKET_SESSION_INFO_REQUEST, uint16_t>;
template struct tSingleValue<GAME_PACKET_SESSION_NUMBER, int8_t>;

bool tClock::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadUInt8(m_Hour) && reader.ReadUInt8(m_Minute) && reader.ReadUInt16(m_MinuteFraction);
}

bool tClock::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteUInt8(m_Hour) && writer.WriteUInt8(m_Minute) && writer.WriteUInt16(m_MinuteFraction);
}

bool tWeather::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadBoolean(m_bForce) && reader.ReadUInt8(m_Weather);
}

bool tWeather::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteBoolean(m_bForce) && writer.WriteUInt8(m_Weather);
}

bool tCameraFade::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint8_t flags;
    if (!reader.ReadUInt8(flags) || !reader.ReadSingle(m_Duration))
        return false;
    m_bFadeIn = (flags & FLAG_FADE_IN) != 0;
    m_Colour = 0;
    return !(flags & FLAG_COLOUR) || reader.ReadUInt32(m_Colour);
}

bool tCameraFade::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    uint8_t flags = (m_bFadeIn ? FLAG_FADE_IN : 0) | (m_Colour != 0 ? FLAG_COLOUR : 0);
    return writer.WriteUInt8(flags) && writer.WriteSingle(m_Duration) &&
           (m_Colour == 0 || writer.WriteUInt32(m_Colour));
}

bool tClientRelay::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadUInt16(m_Index) && reader.ReadUInt16(m_Length) &&
           ReadBytes(reader, m_Bytes, static_cast<uint32_t>(reader.GetRemaining()));
}

bool tClientRelay::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteUInt16(m_Index) && writer.WriteUInt16(m_Length) &&
           writer.WriteBytes(m_Bytes.data(), m_Bytes.size());
}

bool tClientValueRelay::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadUInt16(m_Value) && m_Relay.Read(stream);
}

bool tClientValueRelay::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteUInt16(m_Value) && m_Relay.Write(stream);
}

template <uint32_t PacketType> bool tSession<PacketType>::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_Mode) && reader.ReadInt32(m_Number);
}

template <uint32_t PacketType> bool tSession<PacketType>::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_Mode) && writer.WriteInt32(m_Number);
}

template struct tSession<GAME_PACKET_QUICK_MATCH>;
template struct tSession<GAME_PACKET_HOST_SESSION>;
template struct tSession<GAME_PACKET_JOIN_SESSION>;

bool tJoinSession::Read(Stream* stream)
{
    return m_Session.Read(stream) && CBinaryReader(stream).ReadInt32(m_Index);
}

bool tJoinSession::Write(Stream* stream) const
{
    return m_Session.Write(stream) && CBinaryWriter(stream).WriteInt32(m_Index);
}

bool tSessionState::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadUInt8(m_Unused) && reader.ReadInt8(m_Number) && reader.ReadInt8(m_Mode);
}

bool tSessionState::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteUInt8(m_Unused) && writer.WriteInt8(m_Number) && writer.WriteInt8(m_Mode);
}

bool tSessionInfo::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    uint8_t length;
    m_Info.clear();
    if (!reader.ReadUInt8(m_Flags))
        return false;
    return !(m_Flags & FLAG_PRESENT) || (reader.ReadUInt8(length) && ReadBytes(reader, m_Info, length));
}

bool tSessionInfo::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!writer.WriteUInt8(m_Flags))
        return false;
    return !(m_Flags & FLAG_PRESENT) || (m_Info.size() <= std::numeric_limits<uint8_t>::max() &&
                                         writer.WriteUInt8(static_cast<uint8_t>(m_Info.size())) &&
                                         writer.WriteBytes(m_Info.data(), m_Info.size()));
}

bool tSessionInfoAnswer::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadUInt16(m_Index) && m_Info.Read(stream);
}

bool tSessionInfoAnswer::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteUInt16(m_Index) && m_Info.Write(stream);
}

bool tPedVehicleAction::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    if (!reader.ReadInt32(m_PedId) || !reader.ReadUInt8(m_Action))
        return false;
    m_VehicleId = -1;
    return !HasVehicle() || reader.ReadInt32(m_VehicleId);
}

bool tPedVehicleAction::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_PedId) && writer.WriteUInt8(m_Action) &&
           (!HasVehicle() || writer.WriteInt32(m_VehicleId));
}

bool tPedWasted::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_PedId) && reader.ReadInt32(m_OtherId) && reader.ReadUInt8(m_ValueA) &&
           reader.ReadUInt8(m_ValueB);
}

bool tPedWasted::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_PedId) && writer.WriteInt32(m_OtherId) && writer.WriteUInt8(m_ValueA) &&
           writer.WriteUInt8(m_ValueB);
}

bool tPedFall::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_NetworkId) && reader.ReadInt32(m_ValueA) && reader.ReadInt32(m_ValueB) &&
           reader.ReadInt8(m_ValueC);
}

bool tPedFall::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_NetworkId) && writer.WriteInt32(m_ValueA) && writer.WriteInt32(m_ValueB) &&
           writer.WriteInt8(m_ValueC);
}

bool tPedAction::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_NetworkId) && reader.ReadUInt8(m_ValueA) && reader.ReadInt32(m_ValueB) &&
           reader.ReadInt32(m_ValueC);
}

bool tPedAction::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_NetworkId) && writer.WriteUInt8(m_ValueA) && writer.WriteInt32(m_ValueB) &&
           writer.WriteInt32(m_ValueC);
}

bool tPickupCollected::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_PickupId) && reader.ReadInt32(m_PedId);
}

bool tPickupCollected::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_PickupId) && writer.WriteInt32(m_PedId);
}

bool tPedBytes::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_NetworkId) && reader.ReadBytes(m_Bytes.data(), m_Bytes.size());
}

bool tPedBytes::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_NetworkId) && writer.WriteBytes(m_Bytes.data(), m_Bytes.size());
}

bool tPedVectors::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    if (!reader.ReadUInt8(m_Kind) || !reader.ReadInt32(m_NetworkId))
        return false;
    if (HasVectors() && (!reader.ReadVector3D(m_VectorA.data()) || !reader.ReadVector3D(m_VectorB.data())))
        return false;
    return reader.ReadSingle(m_Value);
}

bool tPedVectors::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (!writer.WriteUInt8(m_Kind) || !writer.WriteInt32(m_NetworkId))
        return false;
    if (HasVectors() && (!writer.WriteVector3D(m_VectorA.data()) || !writer.WriteVector3D(m_VectorB.data())))
        return false;
    return writer.WriteSingle(m_Value);
}

template <uint32_t PacketType> bool tClientElement<PacketType>::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    if (!reader.ReadInt32(m_ClientReference) || !reader.ReadUInt64(m_Token))
        return false;
    int64_t rest = reader.GetRemaining();
    return rest >= 0 && static_cast<uint64_t>(rest) <= std::numeric_limits<uint32_t>::max() &&
           ReadBytes(reader, m_ElementData, static_cast<uint32_t>(rest));
}

template <uint32_t PacketType> bool tClientElement<PacketType>::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_ClientReference) && writer.WriteUInt64(m_Token) &&
           writer.WriteBytes(m_ElementData.data(), m_ElementData.size());
}

template struct tClientElement<GAME_PACKET_CLIENT_VEHICLE>;
template struct tClientElement<GAME_PACKET_CLIENT_PED>;

bool tClientElementAnswer::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadInt32(m_ElementType) && reader.ReadInt32(m_ClientReference) &&
           reader.ReadUInt64(m_Token) && reader.ReadInt32(m_NetworkId);
}

bool tClientElementAnswer::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteInt32(m_ElementType) && writer.WriteInt32(m_ClientReference) &&
           writer.WriteUInt64(m_Token) && writer.WriteInt32(m_NetworkId);
}
} // namespace Zenthic3D
