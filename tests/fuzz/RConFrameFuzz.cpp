// Untrusted remote-console frames: the whole input is one WebSocket frame from an operator, read by the
// frame reader and handled by the remote console of a real server. The first byte decides whether the
// connection has logged in, so both the log-in and the command paths are reached.
#include <Server/CGTAServer.h>
#include <Server/CRConServer.h>

#include <Engine/CPasswordHash.h>
#include <Engine/Context.h>
#include <Engine/ZenthicAssert.h>

#include <cstdio>

using namespace Zenthic3D;

namespace
{
class CFuzzedConsole : public CRConServer
{
public:
    using CRConServer::CRConServer;
    using CRConServer::EventHandler;
    using CRConServer::TrackConnection;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bAsserts = false;
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    static Context* context = new Context();
    static CGTAServer* server = []
    {
        auto* created = new CGTAServer();
        created->CreateConsole();
        return created;
    }();
    static CFuzzedConsole* console = []
    {
        auto* created = new CFuzzedConsole(server, server->GetHttpServer().GetRequestHandler());
        CPasswordHash password;
        // The cheapest cost keeps log-ins from dominating the run.
        password.Set("secret", 4);
        created->SetPassword(password);
        return created;
    }();
    (void)quiet;
    (void)context;
    if (size == 0)
        return 0;
    // Never dereferenced: without a listener nothing is sent, but state is kept per connection.
    lws* connection = reinterpret_cast<lws*>(0x1000);
    console->TrackConnection(connection);
    console->SetUserData(connection, (data[0] & 1) ? CRConServer::AUTHENTICATED : 0);
    tWebEventData frame;
    frame.m_pData = data + 1;
    frame.m_Length = size - 1;
    console->EventHandler(connection, WEB_EVENT_WEBSOCKET_FRAME, frame);
    return 0;
}
