#include <testclient/RecordText.h>

#include <Engine/CArgument.h>

#include <array>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>

namespace Zenthic3D
{
namespace
{
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string DescribeValue(const CArgument& value)
{
    if (value.IsString())
        return Quoted(value.ToString());
    if (value.IsBoolean())
        return value.ToBoolean() ? "true" : "false";
    double number;
    if (value.IsNumber() && value.ToNumber(number))
    {
        std::ostringstream text;
        text << number;
        return text.str();
    }
    return GetArgumentTypeName(value.GetType());
}

std::string DescribeData(const std::vector<tDataEntry>& entries)
{
    std::ostringstream text;
    for (const tDataEntry& entry : entries)
    {
        text << " " << Quoted(entry.m_Key);
        // A value of the null type is how a removal travels.
        if (entry.m_Type == ARGUMENT_NIL)
            text << " removed";
        else if (entry.m_pValue)
            text << "=" << DescribeValue(*entry.m_pValue);
        else
            text << "=element " << entry.m_NetworkId;
    }
    return text.str();
}

std::string DescribeMachine(const tMachineRecord& machine)
{
    std::ostringstream text;
    text << machine.m_Index << " " << Quoted(machine.m_Name) << " flags " << int(machine.m_Flags) << " game "
         << int(machine.m_Game) << " player " << machine.m_Player << DescribeData(machine.m_Data);
    return text.str();
}

// "type#id", the way element records name their element.
std::string DescribeElement(const tElementRecord& record)
{
    return std::to_string(record.m_Type) + "#" + std::to_string(record.m_NetworkId);
}

// The front every element shares, then the size of what only the element type reads.
std::string DescribeCreated(const tElementRecord& record)
{
    std::ostringstream text;
    text << DescribeElement(record);
    std::optional<tCreateFront> front = ReadCreateFront(record);
    if (!front)
    {
        text << " unreadable front +" << record.m_Data.size() << " bytes";
        return text.str();
    }
    const tElementCreateData& data = front->m_Data;
    text << " syncer " << data.m_Syncer << " parent " << data.m_Parent << " dim " << data.m_Dimension
         << " name " << Quoted(data.m_Name) << " data " << data.m_Data.size() << DescribeData(data.m_Data)
         << " +" << front->m_TypeBytes << " bytes";
    return text.str();
}

// Each record kind in the words of the command-line client.
struct tDescriber
{
    std::ostringstream m_Text;

    void operator()(const tSessionAccepted& record)
    {
        m_Text << "session " << record.m_MachineIndex << " http " << record.m_HttpPort << " url "
               << Quoted(record.m_HttpUrl) << " sync " << record.m_SyncInterval << " method "
               << int(record.m_SyncMethod);
    }
    void operator()(const tConfigVars& record)
    {
        m_Text << "cvars " << record.m_Variables.size();
        for (const auto& [name, value] : record.m_Variables)
            m_Text << " " << Quoted(name) << "=" << Quoted(value);
    }
    void operator()(const tGameMode& record) { m_Text << "gamemode " << Quoted(record.m_Text); }
    void operator()(const tServerName& record) { m_Text << "servername " << Quoted(record.m_Text); }
    void operator()(const tSessionStart& record)
    {
        m_Text << "start limit " << record.m_PlayerLimit << " machines " << record.m_Machines.size();
        for (const tMachineRecord& machine : record.m_Machines)
            m_Text << "; " << DescribeMachine(machine);
    }
    void operator()(const tMachinesAdded& record)
    {
        m_Text << "added";
        for (const tMachineRecord& machine : record.m_Machines)
            m_Text << " " << DescribeMachine(machine);
    }
    void operator()(const tMachinesRemoved& record) { Indices("removed", record.m_Ids); }
    void operator()(const tChat& record)
    {
        m_Text << "chat " << record.m_Colour << " " << Quoted(record.m_Text);
    }
    void operator()(const tNetworkEvent& record)
    {
        m_Text << "event " << Quoted(record.m_Name);
        for (size_t index = 0; index < record.m_pArguments->GetCount(); ++index)
            m_Text << " " << DescribeValue(*record.m_pArguments->GetAt(index));
    }
    void operator()(const tResourcesStarted& record)
    {
        m_Text << "resources " << record.m_Resources.size();
        for (const tResourceInfo& resource : record.m_Resources)
            m_Text << " " << Quoted(resource.m_Name) << " scripts " << resource.m_Scripts.size() << " files "
                   << resource.m_Files.size();
    }
    void operator()(const tResourceStopped& record) { m_Text << "stopped key " << record.m_Key; }
    void operator()(const tJoinComplete&) { m_Text << "joined"; }
    void operator()(const tPlayer& record) { m_Text << "player " << record.m_NetworkId; }
    void operator()(const tMachineData& record)
    {
        m_Text << "data";
        for (const tMachineData::tOwner& machine : record.m_Owners)
            m_Text << " " << machine.m_Id << DescribeData(machine.m_Entries);
    }
    void operator()(const tMachineDataCleared& record) { Indices("datacleared", record.m_Ids); }
    void operator()(const tMachinePlayer& record) { Pairs("machineplayer", record.m_Pairs); }
    void operator()(const tMachineFlags& record)
    {
        m_Text << "flags";
        for (const auto& [index, flags] : record.m_IndexAndFlags)
            m_Text << " " << index << "=" << int(flags);
    }
    void operator()(const tCreateRecords& record) { Batch("created", record.m_Records, DescribeCreated); }
    void operator()(const tSyncRecords& record)
    {
        Batch("sync", record.m_Records,
              [](const tElementRecord& element)
              { return DescribeElement(element) + " +" + std::to_string(element.m_Data.size()) + " bytes"; });
    }
    void operator()(const tElementsDeleted& record) { Indices("deleted", record.m_Ids); }
    void operator()(const tElementSyncer& record) { Pairs("syncer", record.m_Pairs); }
    void operator()(const tElementParent& record) { Pairs("parent", record.m_Pairs); }
    void operator()(const tElementName& record)
    {
        m_Text << "name";
        for (const auto& [id, name] : record.m_Names)
            m_Text << " " << id << "=" << Quoted(name);
    }
    void operator()(const tElementData& record)
    {
        m_Text << "elementdata";
        for (const tElementData::tOwner& element : record.m_Owners)
            m_Text << " " << element.m_Id << DescribeData(element.m_Entries);
    }
    void operator()(const tElementDataCleared& record) { Indices("elementdatacleared", record.m_Ids); }
    void operator()(const tElementDimension& record) { Pairs("dimension", record.m_Pairs); }
    void operator()(const tPedVehicleState& record)
    {
        m_Text << "pedvehicle " << record.m_PedId << " vehicle " << record.m_VehicleId << " seat "
               << int(record.m_Seat) << " state " << int(record.m_State);
    }
    void operator()(const tEntityModel& record)
    {
        m_Text << "model " << record.m_NetworkId << "=" << record.m_Model;
    }
    void operator()(const tVehicleColours& record)
    {
        m_Text << "colours " << record.m_NetworkId << (record.m_bRGB ? " rgb" : " palette");
        for (size_t slot = 0; slot < record.m_Colours.size(); ++slot)
        {
            if (record.m_bRGB)
                m_Text << " 0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0')
                       << record.m_RGBColours[slot] << std::dec << std::nouppercase << std::setfill(' ');
            else
                m_Text << " " << int(record.m_Colours[slot]);
        }
    }
    void operator()(const tVehicleFixed& record) { m_Text << "fixed " << record.m_NetworkId; }
    void operator()(const tVehicleLocked& record) { IdByte("locked", record.m_NetworkId, record.m_Value); }
    void operator()(const tVehicleEngine& record) { IdByte("engine", record.m_NetworkId, record.m_Value); }
    void operator()(const tWeaponGiven& record)
    {
        m_Text << "weapon " << record.m_PedId << " given " << record.m_Weapon << " ammo "
               << record.m_Ammunition << " current " << int(record.m_bMakeCurrent);
    }
    void operator()(const tEntityInterior& record) { IdByte("interior", record.m_NetworkId, record.m_Value); }
    void operator()(const tPlayerPosition& record)
    {
        m_Text << "position " << record.m_NetworkId;
        for (float coordinate : record.m_Position)
            m_Text << " " << coordinate;
    }
    void operator()(const tClock& record)
    {
        m_Text << "clock " << int(record.m_Hour) << ":" << std::setw(2) << std::setfill('0')
               << int(record.m_Minute) << std::setfill(' ') << " +" << record.m_MinuteFraction;
    }
    void operator()(const tWeather& record)
    {
        m_Text << "weather " << int(record.m_Weather) << (record.m_bForce ? " forced" : "");
    }
    void operator()(const tCameraFade& record)
    {
        m_Text << "fade " << (record.m_bFadeIn ? "in " : "out ") << record.m_Duration << " colour 0x"
               << std::hex << std::uppercase << record.m_Colour << std::dec << std::nouppercase;
    }
    void operator()(const tWorldTimer& record) { m_Text << "timer " << record.m_Value; }
    void operator()(const tSSVBridge& record) { m_Text << "bridge " << record.m_Value; }
    void operator()(const tMinuteDuration& record) { m_Text << "minuteduration " << record.m_Value; }
    void operator()(const tCameraInterior& record) { m_Text << "camerainterior " << int(record.m_Value); }
    void operator()(const tTrainers& record) { m_Text << "trainers " << int(record.m_Value); }
    void operator()(const tClientRelay& record) { Relay("relay", record); }
    void operator()(const tClientValueRelay& record)
    {
        m_Text << "value " << record.m_Value << " ";
        Relay("relay", record.m_Relay);
    }
    void operator()(const tQuickMatchAnswer& record) { m_Text << "quickmatch answer " << record.m_Value; }
    void operator()(const tQuickMatch& record) { Session("quickmatch", record.m_Mode, record.m_Number); }
    void operator()(const tHostSession& record) { Session("hostsession", record.m_Mode, record.m_Number); }
    void operator()(const tJoinSession& record)
    {
        Session("joinsession", record.m_Session.m_Mode, record.m_Session.m_Number);
        m_Text << " of " << record.m_Index;
    }
    void operator()(const tSessionInfoAnswer& record)
    {
        m_Text << "sessioninfo " << record.m_Index;
        if (record.m_Info.m_Flags & tSessionInfo::FLAG_PRESENT)
            m_Text << " " << record.m_Info.m_Info.size() << " bytes";
        else
            m_Text << " none";
    }
    void operator()(const tPedVehicleAction& record)
    {
        m_Text << "vehicleaction " << record.m_PedId << " action " << int(record.m_Action);
        if (record.HasVehicle())
            m_Text << " vehicle " << record.m_VehicleId;
    }
    void operator()(const tClientElementAnswer& record)
    {
        m_Text << "adopted type " << record.m_ElementType << " reference " << record.m_ClientReference
               << " token " << record.m_Token << " id " << record.m_NetworkId;
    }
    void operator()(const tVehicleRelaySwitch& record)
    {
        IdByte("relayswitch", record.m_NetworkId, record.m_Value);
    }
    void operator()(const tPedFall& record)
    {
        m_Text << "fall " << record.m_NetworkId << " " << record.m_ValueA << " " << record.m_ValueB << " "
               << int(record.m_ValueC);
    }
    void operator()(const tPedJump& record) { m_Text << "jump " << record.m_NetworkId; }
    void operator()(const tPedCrouch& record) { m_Text << "crouch " << record.m_NetworkId; }
    void operator()(const tPedUncrouch& record) { m_Text << "uncrouch " << record.m_NetworkId; }
    void operator()(const tPedAction& record)
    {
        m_Text << "pedaction " << record.m_NetworkId << " " << int(record.m_ValueA) << " " << record.m_ValueB
               << " " << record.m_ValueC;
    }
    void operator()(const tPedByteA& record) { IdByte("pedbytea", record.m_NetworkId, record.m_Value); }
    void operator()(const tPedByteB& record) { IdByte("pedbyteb", record.m_NetworkId, record.m_Value); }
    void operator()(const tPedBytes& record)
    {
        m_Text << "pedbytes " << record.m_NetworkId;
        for (uint8_t byte : record.m_Bytes)
            m_Text << " " << int(byte);
    }
    void operator()(const tPedVectors& record)
    {
        m_Text << "pedvectors " << record.m_NetworkId << " kind " << int(record.m_Kind);
        if (record.HasVectors())
            m_Text << " " << Vector(record.m_VectorA) << " " << Vector(record.m_VectorB);
        m_Text << " value " << record.m_Value;
    }
    void operator()(const tPedSignal& record) { m_Text << "pedsignal " << record.m_NetworkId; }
    void operator()(const tFileVerificationRequest& record) { m_Text << "verify " << record.m_Paths.size(); }
    void operator()(const tRawPacket& record) { m_Text << "bytes " << record.m_Payload.size(); }
    void operator()(const tMalformed& record) { m_Text << "malformed bytes " << record.m_Bytes.size(); }
    void operator()(const tDisconnected& record) { m_Text << "disconnected reason " << record.m_Reason; }

    void Indices(const char* word, const std::vector<int32_t>& indices)
    {
        m_Text << word;
        for (int32_t index : indices)
            m_Text << " " << index;
    }
    void Relay(const char* word, const tClientRelay& relay)
    {
        m_Text << word << " from " << relay.m_Index << " length " << relay.m_Length << " +"
               << relay.m_Bytes.size() << " bytes";
    }
    void Session(const char* word, int32_t mode, int32_t number)
    {
        m_Text << word << " mode " << mode << " number " << number;
    }
    static std::string Vector(const std::array<float, 3>& vector)
    {
        std::ostringstream text;
        text << "(" << vector[0] << " " << vector[1] << " " << vector[2] << ")";
        return text.str();
    }
    void IdByte(const char* word, int32_t id, uint8_t value)
    {
        m_Text << word << " " << id << "=" << int(value);
    }
    void Pairs(const char* word, const std::vector<std::pair<int32_t, int32_t>>& pairs)
    {
        m_Text << word;
        for (const auto& [id, value] : pairs)
            m_Text << " " << id << "=" << value;
    }
    // "word count: record; record"
    template <class TDescribe>
    void Batch(const char* word, const std::vector<tElementRecord>& records, TDescribe describe)
    {
        m_Text << word << " " << records.size();
        const char* separator = ": ";
        for (const tElementRecord& element : records)
        {
            m_Text << separator << describe(element);
            separator = "; ";
        }
    }
};
} // namespace

std::string DescribeRecord(const tServerRecord& record)
{
    tDescriber describer;
    // Packets this client does not decode, and broken ones, say which type they carried.
    if (record.Is<tRawPacket>() || record.Is<tMalformed>())
        describer.m_Text << "packet " << record.m_Type << " ";
    std::visit(describer, record.m_Data);
    return describer.m_Text.str();
}
} // namespace Zenthic3D
