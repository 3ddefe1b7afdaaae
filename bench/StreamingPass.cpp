// The streaming pass for 127 joined clients and 16384 elements spread over a city-sized area, against
// the floor: a bare loop computing the same client-element distances over the same positions. Also the
// heap allocations the steady-state passes make, and one sync interval's cost.
#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/CNetObjectMgr.h>

#include <Engine/Mathematics/CVector3D.h>
#include <Network/CNetSystem.h>
#include <Network/Packet.h>
#include <Scripting/CResourceMgr.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

using namespace Zenthic3D;

namespace
{
std::atomic<uint64_t> g_Allocations{0};
}

void* operator new(size_t size)
{
    ++g_Allocations;
    if (void* memory = malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept
{
    free(memory);
}
void operator delete(void* memory, size_t) noexcept
{
    free(memory);
}

namespace
{
constexpr int CLIENTS = 127;
constexpr size_t ELEMENTS = CNetObjectMgr::MAX_OBJECTS - CLIENTS;
constexpr float CITY = 6000.0f;
constexpr int PASSES = 20;

// Sends nothing anywhere: the pass itself is measured.
class CNullNetSystem : public CNetSystem
{
public:
    bool Connect(const char*, uint16_t) override { return false; }
    void Disconnect(void*, uint32_t) override {}
    void Update() override {}
    bool SendPacket(void*, Packet*, ePacketPriority, ePacketFlags, uint8_t) override { return true; }
    bool SendHostPacket(Packet*, ePacketPriority, ePacketFlags, uint8_t) override { return true; }
    bool SendEveryonePacket(Packet*, ePacketPriority, ePacketFlags, uint8_t) override { return true; }
    bool GetIPAddress(void*, CIPAddress&) override { return false; }
    uint32_t GetLastPing(void*) override { return 0; }
};

class CPlacedElement : public CNetObject
{
public:
    CPlacedElement(CNetObjectMgr* manager, const CVector3D& position)
        : CNetObject(manager), m_Position(position)
    {
        SetType(2);
        SetFlags(NETOBJECT_DISTANCE_STREAMING, true);
        m_StreamInDistance = 100.0f;
        m_StreamOutDistance = 200.0f;
    }
    bool GetPosition(CVector3D& position) override
    {
        position = m_Position;
        return true;
    }
    bool SetPosition(const CVector3D& position) override
    {
        m_Position = position;
        return true;
    }

    CVector3D m_Position;
};

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}
} // namespace

int main()
{
    CResourceMgr resources;
    CNullNetSystem transport;
    CNetMachines machines;
    machines.SetNetSystem(&transport);
    auto manager = std::make_unique<CNetObjectMgr>(resources, &machines);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-CITY / 2, CITY / 2);
    std::vector<CVector3D> positions;
    for (size_t index = 0; index < ELEMENTS; ++index)
    {
        CVector3D position(coordinate(random), coordinate(random), 10.0f);
        positions.push_back(position);
        Strong<CPlacedElement> element(new CPlacedElement(manager.get(), position));
        manager->RegisterNetObject(element.Get());
    }
    std::vector<CVector3D> players;
    for (int index = 0; index < CLIENTS; ++index)
    {
        Strong<CNetMachine> client(new CNetMachine(&machines));
        client->m_Index = index;
        client->m_pPeer = reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1));
        client->m_bJoined = true;
        client->m_Name = "client" + std::to_string(index);
        machines.Set(static_cast<size_t>(index), client.Get());
        CVector3D position(coordinate(random), coordinate(random), 10.0f);
        players.push_back(position);
        Strong<CPlacedElement> player(new CPlacedElement(manager.get(), position));
        player->SetFlags(NETOBJECT_DISTANCE_STREAMING, false);
        manager->RegisterNetObject(player.Get());
        client->SetPlayer(player.Get());
    }

    bool useGrid = true;
    auto pass = [&]
    {
        if (useGrid)
            manager->BeginStreamingPass();
        for (int index = 0; index < CLIENTS; ++index)
        {
            CNetMachine* client = machines.Get(static_cast<size_t>(index));
            manager->CreateObjectsAsNeeded(client, 0);
            manager->DeleteFarAwayStuff(client);
        }
        manager->FindSyncers();
    };
    pass();

    uint64_t allocationsBefore = g_Allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < PASSES; ++round)
        pass();
    double passSeconds = Seconds(std::chrono::steady_clock::now() - start) / PASSES;
    uint64_t allocationsPerPass = (g_Allocations.load() - allocationsBefore) / PASSES;

    // The same passes looking at every element for every client.
    useGrid = false;
    start = std::chrono::steady_clock::now();
    for (int round = 0; round < PASSES; ++round)
        pass();
    double fullScanSeconds = Seconds(std::chrono::steady_clock::now() - start) / PASSES;

    volatile float sink = 0;
    start = std::chrono::steady_clock::now();
    for (int round = 0; round < PASSES; ++round)
    {
        float near = 0;
        for (const CVector3D& player : players)
        {
            for (const CVector3D& position : positions)
                near += (position - player).GetLength() < 100.0f ? 1.0f : 0.0f;
        }
        sink = sink + near;
    }
    double floorSeconds = Seconds(std::chrono::steady_clock::now() - start) / PASSES;

    start = std::chrono::steady_clock::now();
    for (int round = 0; round < PASSES; ++round)
    {
        for (int index = 0; index < CLIENTS; ++index)
            manager->SendSync(machines.Get(static_cast<size_t>(index)), PRIORITY_LOW, PACKET_UNSEQUENCED);
    }
    double syncSeconds = Seconds(std::chrono::steady_clock::now() - start) / PASSES;

    size_t created = 0;
    for (size_t slot = 0; slot < manager->GetSlotLimit(); ++slot)
    {
        CNetObject* element = manager->GetObjectInSlot(slot);
        for (int index = 0; element && index < CLIENTS; ++index)
            created += element->IsCreatedFor(machines.Get(static_cast<size_t>(index))) ? 1 : 0;
    }
    printf("clients %d, elements %zu, created on clients %zu\n", CLIENTS, manager->GetObjectCount(), created);
    printf("floor (bare distances): %.3f ms\n", floorSeconds * 1e3);
    printf("streaming pass, every element per client: %.3f ms; ratio %.2fx (budget 4x)\n",
           fullScanSeconds * 1e3, fullScanSeconds / floorSeconds);
    printf("streaming pass with the grid: %.3f ms; ratio %.2fx\n", passSeconds * 1e3,
           passSeconds / floorSeconds);
    printf("heap allocations per steady-state pass: %llu (for %zu element checks)\n",
           static_cast<unsigned long long>(allocationsPerPass), ELEMENTS * CLIENTS);
    printf("sync interval for all clients: %.3f ms\n", syncSeconds * 1e3);
    manager.reset();
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
        machines.Set(index, nullptr);
    return 0;
}
