// One sync interval for a client that watches 100 moving vehicles simulated by another client: the
// packets it gets per interval, each record's size against its layout, and the bytes per second at the
// default sync interval.
#include <Server/CGTAServer.h>
#include <Server/Elements/CServerPed.h>
#include <Server/Elements/CServerVehicle.h>
#include <Server/Elements/ElementTypes.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Context.h>
#include <Engine/ZenthicAssert.h>
#include <Multiplayer/GamePacketTypes.h>
#include <Network/CNetSystem.h>
#include <Network/Packet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
constexpr int VEHICLES = 100;
constexpr int INTERVALS = 100;
// Matrix, velocity, turn velocity; the switch, health and three values; the other games' tail with a
// damage record of kind 0 and no extra floats.
constexpr size_t VEHICLE_SYNC_SIZE = 64 + 12 + 12 + 4 + 4 + 12 + 1 + 4 + 1 + 1;
constexpr size_t RECORD_SIZE = 2 + 8 + VEHICLE_SYNC_SIZE;

// Keeps the payloads of the sync packets sent to the watching client.
class CSyncRecorder : public CNetSystem
{
public:
    bool Connect(const char*, uint16_t) override { return false; }
    void Disconnect(void*, uint32_t) override {}
    void Update() override {}
    bool SendPacket(void* peer, Packet* packet, ePacketPriority, ePacketFlags, uint8_t) override
    {
        uint32_t type;
        memcpy(&type, packet->GetData() + 4, sizeof(type));
        if (peer == m_pWatcher && type == GAME_PACKET_SYNC)
            m_Payloads.emplace_back(reinterpret_cast<const char*>(packet->GetData()) + 8,
                                    static_cast<size_t>(packet->GetLength()) - 8);
        return true;
    }
    bool SendHostPacket(Packet*, ePacketPriority, ePacketFlags, uint8_t) override { return true; }
    bool SendEveryonePacket(Packet*, ePacketPriority, ePacketFlags, uint8_t) override { return true; }
    bool GetIPAddress(void*, CIPAddress&) override { return false; }
    uint32_t GetLastPing(void*) override { return 0; }

    void* m_pWatcher = nullptr;
    std::vector<std::string> m_Payloads;
};

CNetMachine* AddClient(CNetMachines& machines, int32_t index)
{
    Strong<CNetMachine> client(new CNetMachine(&machines));
    client->m_Index = index;
    client->m_pPeer = reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1));
    client->m_bJoined = true;
    machines.Set(static_cast<size_t>(index), client.Get());
    return client.Get();
}

// Whether every record of the burst has the vehicle record's length; counts them.
bool RecordsHaveTheirSize(const std::string& payload, size_t& records)
{
    Strong<CMemoryStream> stream(new CMemoryStream(payload.data(), payload.size()));
    CBinaryReader reader(stream.Get());
    uint16_t count;
    if (!reader.ReadUInt16(count))
        return false;
    records = count;
    for (uint16_t index = 0; index < count; ++index)
    {
        uint16_t length;
        if (!reader.ReadUInt16(length) || length + 2u != RECORD_SIZE ||
            !stream->Seek(length, SEEK_ORIGIN_CURRENT))
            return false;
    }
    return stream->Tell() == static_cast<int64_t>(payload.size());
}
} // namespace

int main()
{
    g_bAsserts = false;
    auto context = std::make_unique<Context>();
    CSyncRecorder transport;
    auto server = std::make_unique<CGTAServer>();
    CNetMachines& machines = server->GetNetMachines();
    machines.SetNetSystem(&transport);
    CGTAServerManager& manager = server->GetManager();
    CNetMachine* driver = AddClient(machines, 0);
    CNetMachine* watcher = AddClient(machines, 1);
    transport.m_pWatcher = watcher->m_pPeer;

    std::vector<Strong<CServerVehicle>> vehicles;
    for (int index = 0; index < VEHICLES; ++index)
    {
        Strong<CServerVehicle> vehicle(static_cast<CServerVehicle*>(manager.Create(ELEMENT_VEHICLE)));
        manager.RegisterNetObject(vehicle.Get());
        Strong<CServerPed> ped(static_cast<CServerPed*>(manager.Create(ELEMENT_PED)));
        manager.RegisterNetObject(ped.Get());
        ped->SetVehicleEnteringState(vehicle.Get(), 0, VEHICLE_STATE_INSIDE);
        vehicle->SetOccupant(0, ped.Get());
        for (CNetObject* element :
             {static_cast<CNetObject*>(vehicle.Get()), static_cast<CNetObject*>(ped.Get())})
        {
            element->SetSyncer(driver, true);
            element->SetCreatedFor(driver, true);
            element->SetCreatedFor(watcher, true);
        }
        vehicles.push_back(vehicle);
    }

    const CServerSettings& settings = server->GetSettings();
    size_t packets = 0, vehicleRecords = 0, bytes = 0;
    bool sizesHold = true;
    for (int interval = 0; interval < INTERVALS; ++interval)
    {
        for (Strong<CServerVehicle>& vehicle : vehicles)
        {
            CVector3D position;
            vehicle->GetPosition(position);
            vehicle->SetPosition(CVector3D(position.x + 1.0f, position.y, position.z));
        }
        transport.m_Payloads.clear();
        manager.SendSync(watcher, static_cast<ePacketPriority>(settings.m_SyncPriority),
                         static_cast<ePacketFlags>(settings.m_SyncPacketFlags));
        packets += transport.m_Payloads.size();
        for (const std::string& payload : transport.m_Payloads)
            bytes += payload.size() + 8;
    }
    // The vehicles alone, without their drivers' ped records.
    for (Strong<CServerVehicle>& vehicle : vehicles)
        vehicle->GetOccupant(0)->SetFlags(NETOBJECT_SEND_SYNC, false);
    transport.m_Payloads.clear();
    manager.SendSync(watcher, PRIORITY_LOW, PACKET_UNSEQUENCED);
    sizesHold =
        transport.m_Payloads.size() == 1 && RecordsHaveTheirSize(transport.m_Payloads[0], vehicleRecords);

    double perSecond = 1000.0 / settings.m_SyncInterval;
    printf("sync packets per interval: %.2f (exactly one expected)\n",
           static_cast<double>(packets) / INTERVALS);
    printf("vehicle records: %zu, each %zu bytes with its length: %s\n", vehicleRecords, RECORD_SIZE,
           sizesHold ? "yes" : "NO");
    printf("bytes per client per second at a %u ms interval, 100 vehicles with their drivers: %.0f\n",
           settings.m_SyncInterval, static_cast<double>(bytes) / INTERVALS * perSecond);
    printf("bytes per client per second, the 100 vehicles alone: %.0f\n",
           static_cast<double>(transport.m_Payloads.empty() ? 0 : transport.m_Payloads[0].size() + 8) *
               perSecond);
    vehicles.clear();
    for (size_t index = 0; index < CNetMachines::CONSOLE_INDEX; ++index)
        machines.Set(index, nullptr);
    server.reset();
    return 0;
}
