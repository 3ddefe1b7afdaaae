// Untrusted server-listing frames: the whole input is one WebSocket frame from the listing, read by the
// announcer of a real server (its type, then a log frame's type and text).
#include <Server/CGTAServer.h>
#include <Server/CMasterlistAnnouncer.h>

#include <Engine/Context.h>
#include <Engine/ZenthicAssert.h>

#include <cstdio>

using namespace Zenthic3D;

namespace
{
class CFuzzedAnnouncer : public CMasterlistAnnouncer
{
public:
    using CMasterlistAnnouncer::CMasterlistAnnouncer;
    using CMasterlistAnnouncer::EventHandler;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_bAsserts = false;
    // The listing's log lines would flood the output.
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    static Context* context = new Context();
    static CGTAServer* server = new CGTAServer();
    static CFuzzedAnnouncer* announcer = new CFuzzedAnnouncer(server);
    (void)quiet;
    (void)context;
    tWebEventData frame;
    frame.m_pData = data;
    frame.m_Length = size;
    // Never dereferenced: frames are read without touching the connection.
    announcer->EventHandler(reinterpret_cast<lws*>(0x1000), WEB_EVENT_WEBSOCKET_FRAME, frame);
    return 0;
}
