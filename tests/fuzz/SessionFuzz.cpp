// Untrusted client packets: arbitrary packets of any type from a client that was admitted, verified and
// joined, through the server's own dispatch. The input is a sequence of (type byte, 16-bit length,
// payload). The client simulates one element of every type, so its sync records reach every element
// reader; GTA IV's sessions and client-created elements are on, so their readers are reached too. A
// second client that never verifies gets the whole input as its file digests.
#include <Server/CGTAMachine.h>
#include <Server/CGTAServer.h>
#include <Server/Elements/ElementTypes.h>
#include <Server/EmbeddedArchive.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/CFileSystem.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>
#include <Engine/ZenthicAssert.h>

#include <enet/enet.h>

#include <cstdio>
#include <cstring>

using namespace Zenthic3D;

namespace
{
void Deliver(CGTAServer& server, void* peer, uint32_t type, const uint8_t* data, size_t length)
{
    Strong<CMemoryStream> payload(new CMemoryStream(data, length));
    server.ProcessPacket(tPeerInfo{peer, 0}, type, payload.Get());
}

// A well-formed connect request and ready, so that the input reaches a joined client.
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
    // Verified as if it had sent the digests of the list.
    if (auto* client = static_cast<CGTAMachine*>(server.GetNetMachines().GetMachineFromPeer(peer)))
        client->m_bFilesVerified = true;
    Deliver(server, peer, 3, nullptr, 0);
}

ENetPeer MakePeer(uint32_t host)
{
    ENetPeer zeroed;
    memset(&zeroed, 0, sizeof(zeroed));
    zeroed.address.host = host;
    return zeroed;
}
// One registered element of each type, simulated by the client; what the input destroyed is made again.
void KeepWorld(CGTAServer& server, CNetMachine* client)
{
    static const eElementType TYPES[] = {ELEMENT_PED,   ELEMENT_PLAYER, ELEMENT_VEHICLE,
                                         ELEMENT_TRAIN, ELEMENT_OBJECT, ELEMENT_BUILDING,
                                         ELEMENT_BLIP,  ELEMENT_PICKUP, ELEMENT_MARKER};
    static Strong<CNetObject> world[sizeof(TYPES) / sizeof(TYPES[0])];
    CGTAServerManager& manager = server.GetManager();
    for (size_t index = 0; index < sizeof(TYPES) / sizeof(TYPES[0]); ++index)
    {
        if (!world[index] || !world[index]->IsRegistered())
        {
            world[index] = Strong<CNetObject>(manager.Create(static_cast<int32_t>(TYPES[index])));
            manager.RegisterNetObject(world[index].Get());
        }
        if (world[index]->GetSyncer() != client)
            world[index]->SetSyncer(client, true);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bAsserts = false;
    // Chat and warnings would flood the output.
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    static Context* context = new Context();
    static CGTAServer* server = []
    {
        auto* created = new CGTAServer();
        created->CreateConsole();
        created->GetGameSettings().m_bIVNativeMultiplayer = true;
        created->GetGameSettings().m_bSyncLocalEntities = true;
        MountEmbeddedArchive(*GGlobal::m_pContext->GetFileSystem());
        created->AddFileToAnticheat("data/carcols.dat", "/vehiclecolours.conf");
        return created;
    }();
    static ENetPeer peer = MakePeer(0x0100007F);
    static ENetPeer unverified = MakePeer(0x0200007F);
    (void)quiet;
    (void)context;
    if (!server->GetNetMachines().GetMachineFromPeer(&peer))
        Join(*server, &peer);
    if (CNetMachine* client = server->GetNetMachines().GetMachineFromPeer(&peer))
        KeepWorld(*server, client);
    if (!server->GetNetMachines().GetMachineFromPeer(&unverified))
        Join(*server, &unverified);
    if (auto* waiting = static_cast<CGTAMachine*>(server->GetNetMachines().GetMachineFromPeer(&unverified)))
    {
        waiting->m_bFilesVerified = false;
        Deliver(*server, &unverified, 149, data, size);
    }
    size_t position = 0;
    while (position + 3 <= size)
    {
        uint32_t type = data[position];
        size_t length = data[position + 1] | static_cast<size_t>(data[position + 2]) << 8;
        position += 3;
        length = std::min(length, size - position);
        Deliver(*server, &peer, type, data + position, length);
        position += length;
    }
    return 0;
}
