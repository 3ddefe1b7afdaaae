// Untrusted client packets: arbitrary packets of any type from a client that was admitted and joined,
// through the server's own dispatch. The input is a sequence of (type byte, 16-bit length, payload).
#include <Server/CGTAServer.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CBinaryWriter.h>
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
    Deliver(server, peer, 3, nullptr, 0);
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
        return created;
    }();
    static ENetPeer peer = []
    {
        ENetPeer zeroed;
        memset(&zeroed, 0, sizeof(zeroed));
        zeroed.address.host = 0x0100007F;
        return zeroed;
    }();
    (void)quiet;
    (void)context;
    if (!server->GetNetMachines().GetMachineFromPeer(&peer))
        Join(*server, &peer);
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
