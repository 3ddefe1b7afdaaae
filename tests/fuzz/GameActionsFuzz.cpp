// Untrusted game actions: arbitrary bytes as every game action and client-made element packet, through the
// game server's dispatch, from a joined client that simulates a ped, a vehicle and a pickup, with
// "synclocalentities" on. The input is a setup byte (the game; whether the ped is on its way into the
// vehicle or sits in it), then a sequence of (selector byte, 16-bit length, payload). The selector's low five
// bits pick the packet type. With its top bit set, the ids of the payload become those of the client's
// elements the packet is about, so that the accepted paths are reached without guessing ids; bit 5 then
// swaps in the wrong element for the first id. Event handlers destroy an element the event is about when
// the payload's last byte asks them to.
#include "../Support/Callbacks.h"

#include <Server/CGTAServer.h>
#include <Server/CServerConfiguration.h>
#include <Server/Elements/CServerPed.h>
#include <Server/Elements/CServerVehicle.h>
#include <Server/Elements/ElementTypes.h>
#include <Server/EmbeddedArchive.h>

#include <Engine/CBinaryWriter.h>
#include <Engine/CElementChunk.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>
#include <Engine/ZenthicAssert.h>
#include <Scripting/CEventType.h>

#include <enet/enet.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace Zenthic3D;

namespace
{
const uint32_t TYPES[] = {106, 107, 111, 116, 120, 121, 123, 124, 125,
                          126, 128, 132, 144, 145, 146, 147, 148};
constexpr size_t TYPE_COUNT = sizeof(TYPES) / sizeof(TYPES[0]);
enum eWorld
{
    WORLD_PED,
    WORLD_VEHICLE,
    WORLD_PICKUP,
    WORLD_SIZE,
    WORLD_NONE = WORLD_SIZE,
};
const eElementType WORLD_TYPES[WORLD_SIZE] = {ELEMENT_PED, ELEMENT_VEHICLE, ELEMENT_PICKUP};

// Where a packet names elements: the first id and, for some, a second one.
struct tIdLayout
{
    uint32_t m_Type;
    size_t m_FirstAt;
    eWorld m_First;
    size_t m_SecondAt;
    eWorld m_Second;
};

const tIdLayout ID_LAYOUTS[] = {
    {106, 0, WORLD_PED, 5, WORLD_VEHICLE},  {107, 0, WORLD_PED, 4, WORLD_VEHICLE},
    {120, 0, WORLD_VEHICLE, 0, WORLD_NONE}, {121, 0, WORLD_VEHICLE, 0, WORLD_NONE},
    {132, 0, WORLD_PICKUP, 4, WORLD_PED},   {147, 1, WORLD_PED, 0, WORLD_NONE},
};

Strong<CNetObject> g_World[WORLD_SIZE];
// What the handlers do to the element an event is about: 1 destroys the first argument, 2 the second.
uint8_t g_HandlerAction = 0;

void Deliver(CGTAServer& server, void* peer, uint32_t type, const uint8_t* data, size_t length)
{
    Strong<CMemoryStream> payload(new CMemoryStream(data, length));
    server.ProcessPacket(tPeerInfo{peer, 0}, type, payload.Get());
}

CGTAServer* MakeServer()
{
    auto* server = new CGTAServer();
    std::string document = "<server><synclocalentities>true</synclocalentities></server>";
    Strong<CMemoryStream> stream(new CMemoryStream(document.data(), document.size()));
    if (!server->ParseConfig(CServerConfiguration(CElementChunk::Load(stream.Get()))))
        __builtin_trap();
    server->CreateConsole();
    CGTAServerManager& manager = server->GetManager();
    for (int event = 0; event < GAME_EVENT_COUNT; ++event)
    {
        manager.GetGameEvent(static_cast<eGameEvent>(event))
            ->AddHandler(new CCallbackEventHandler(
                [&manager](CEvent*, const CArgumentArray& arguments)
                {
                    size_t index = g_HandlerAction - 1u;
                    if (g_HandlerAction == 0 || index >= arguments.GetCount() ||
                        !arguments.GetAt(index)->IsObject())
                        return;
                    if (auto* element = dynamic_cast<CNetObject*>(arguments.GetAt(index)->ToObject()))
                        manager.DestroyObject(element, true, false);
                }));
    }
    return server;
}

// A well-formed connect request and ready, so that the input comes from a joined client.
void Join(CGTAServer& server, void* peer)
{
    Strong<CUnlimitedStream> request(new CUnlimitedStream());
    CBinaryWriter writer(request.Get());
    writer.WriteUInt32(CBaseServer::PROTOCOL_VERSION);
    for (uint32_t part : {1u, 0u, 0u, 0u})
        writer.WriteUInt32(part);
    writer.WriteString("", 0);
    writer.WriteUInt16(4);
    request->Write("Fuzz", 4);
    writer.WriteUInt8(1);
    Deliver(server, peer, 1, request->GetData(), static_cast<size_t>(request->GetLength()));
    Deliver(server, peer, 3, nullptr, 0);
}

// The client's ped, vehicle and pickup, near one another; what the input destroyed is made again, and
// what it handed to the server goes, so that inputs do not pile elements up.
void KeepWorld(CGTAServer& server, CNetMachine* client)
{
    CGTAServerManager& manager = server.GetManager();
    for (size_t slot = 0; slot < manager.GetSlotLimit(); ++slot)
    {
        CNetObject* element = manager.GetObjectInSlot(slot);
        if (element && element->HasFlags(NETOBJECT_TRANSIENT))
            manager.DestroyObject(element, true, true);
    }
    for (size_t index = 0; index < WORLD_SIZE; ++index)
    {
        Strong<CNetObject>& element = g_World[index];
        if (!element || !element->IsRegistered())
        {
            element = Strong<CNetObject>(manager.Create(static_cast<int32_t>(WORLD_TYPES[index])));
            element->SetPosition(CVector3D(static_cast<float>(index), 0, 0));
            manager.RegisterNetObject(element.Get());
            element->SetCreatedFor(client, true);
        }
        if (element->GetSyncer() != client)
            element->SetSyncer(client, false);
    }
}

void WriteId(std::string& payload, size_t at, eWorld which)
{
    if (which == WORLD_NONE || payload.size() < at + 4)
        return;
    int32_t id = g_World[which]->GetId();
    memcpy(&payload[at], &id, sizeof(id));
}

// The ids of the client's elements where the packet names elements; the first one wrong when asked.
void NameWorld(std::string& payload, uint32_t type, bool wrongFirst)
{
    tIdLayout layout{type, 0, WORLD_PED, 0, WORLD_NONE};
    for (const tIdLayout& candidate : ID_LAYOUTS)
        layout = candidate.m_Type == type ? candidate : layout;
    WriteId(payload, layout.m_FirstAt,
            wrongFirst ? static_cast<eWorld>((layout.m_First + 1) % WORLD_SIZE) : layout.m_First);
    WriteId(payload, layout.m_SecondAt, layout.m_Second);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bAsserts = false;
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    static Context* context = []
    {
        auto* created = new Context();
        MountEmbeddedArchive(*created->GetFileSystem());
        return created;
    }();
    static CGTAServer* server = MakeServer();
    static ENetPeer peer = []
    {
        ENetPeer zeroed;
        memset(&zeroed, 0, sizeof(zeroed));
        zeroed.address.host = 0x0100007F;
        return zeroed;
    }();
    (void)quiet;
    (void)context;
    if (size == 0)
        return 0;
    // GTA IV element records differ.
    server->GetSettings().m_GameNumber = data[0] & 1 ? CGTAServerManager::GAME_GTA_IV : 1;
    if (!server->GetNetMachines().GetMachineFromPeer(&peer))
        Join(*server, &peer);
    CNetMachine* client = server->GetNetMachines().GetMachineFromPeer(&peer);
    if (!client)
        __builtin_trap();
    KeepWorld(*server, client);
    // Without a vehicle the ped has nothing to get out of.
    static const eVehicleEnteringState STATES[] = {VEHICLE_STATE_NONE, VEHICLE_STATE_ENTERING,
                                                   VEHICLE_STATE_INSIDE, VEHICLE_STATE_EXITING};
    auto* vehicle = static_cast<CServerVehicle*>(g_World[WORLD_VEHICLE].Get());
    eVehicleEnteringState state = STATES[(data[0] >> 1) & 3];
    static_cast<CServerPed*>(g_World[WORLD_PED].Get())
        ->SetVehicleEnteringState(state == VEHICLE_STATE_NONE ? nullptr : vehicle, 0, state);
    std::string payload;
    size_t position = 1;
    while (position + 3 <= size)
    {
        uint8_t selector = data[position];
        size_t length = data[position + 1] | static_cast<size_t>(data[position + 2]) << 8;
        position += 3;
        length = std::min(length, size - position);
        payload.assign(reinterpret_cast<const char*>(data + position), length);
        position += length;
        uint32_t type = TYPES[(selector & 0x1F) % TYPE_COUNT];
        if (selector & 0x80)
            NameWorld(payload, type, (selector & 0x20) != 0);
        g_HandlerAction = payload.empty() ? 0 : static_cast<uint8_t>(payload.back() % 3);
        Deliver(*server, &peer, type, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
        // The world may be gone now; the next packets need it whole.
        KeepWorld(*server, client);
    }
    return 0;
}
