// A WebSocket endpoint on its own event loop: a listening server (HTTP and WebSocket on one port) or
// an outgoing client. The owner polls it (`Poll`, never waiting) or runs it on a thread of its own
// (`RunOnce` and `Wake`); every callback happens inside that call. The remote console and the
// server-listing announcer derive from it; the HTTP server runs one on its worker thread.
#pragma once

#include <Engine/Stream.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct lws;
struct lws_context;
struct lws_protocols;
struct uv_loop_s;
struct uv_async_s;

namespace Zenthic3D
{
// Events by the numbers the framing layer has always used for them.
enum eWebEvent
{
    WEB_EVENT_CONNECT = 2,
    WEB_EVENT_CLOSE = 5,
    WEB_EVENT_HTTP_REQUEST = 100,
    WEB_EVENT_WEBSOCKET_HANDSHAKE_DONE = 112,
    WEB_EVENT_WEBSOCKET_FRAME = 113,
};

struct tWebEventData
{
    // The frame's bytes, or the request's path.
    const uint8_t* m_pData = nullptr;
    size_t m_Length = 0;
    // Of a connect result: 0 when the outgoing connection came up.
    int m_Status = 0;
};

class CWebConnection
{
public:
    // A frame larger than this closes its connection: nobody this endpoint talks to sends more.
    static constexpr size_t MAX_FRAME = 64 * 1024;

    CWebConnection();
    virtual ~CWebConnection();
    CWebConnection(const CWebConnection&) = delete;
    CWebConnection& operator=(const CWebConnection&) = delete;

    // Listens on `port` of `bindAddress` (empty for every interface); false when the port cannot be
    // had.
    bool StartServer(const char* bindAddress, uint16_t port);
    // Prepares an endpoint without a listener whose connections ask for `subProtocol`.
    bool StartClient(const char* subProtocol);
    // Opens a WebSocket connection to a "ws://host[:port]/path" address, with `extraHeaders`
    // ("Name: value\r\n" lines) added to the handshake. Null when it cannot even be started; a later
    // failure arrives as a failed connect result. With `dialAddress` (a numeric address looked up
    // beforehand) the connection goes there, while the handshake still names the address's host.
    lws* Connect(const char* address, const char* extraHeaders, const char* dialAddress = nullptr);
    // Handles what is ready without waiting; a stop asked for meanwhile happens afterwards.
    void Poll();
    // Waits for something to handle and handles it; `Wake` from another thread ends the wait.
    void RunOnce();
    void Wake();
    // Closes every connection and frees the endpoint; from inside a poll only once the poll is over.
    void StopServer();
    bool IsStarted() const { return m_pContext != nullptr; }

    // Queues one binary WebSocket frame; sent as soon as the connection can take it.
    void Send(lws* connection, const void* data, size_t length);
    // To every WebSocket connection of this endpoint.
    void SendToAll(const void* data, size_t length);
    // A word of the owner's kept with each WebSocket connection; 0 when it opens.
    uint32_t GetUserData(lws* connection) const;
    // The peer's IPv4 address in network order, taken when its WebSocket opened; 0 when unknown.
    uint32_t GetPeerAddress(lws* connection) const;
    void SetUserData(lws* connection, uint32_t value);

    // The header of a remote-console frame: the marker byte, the magic word and the packet type.
    static bool ReadFrameHeader(Stream* frame, uint32_t& packetType);

    // Answers an HTTP request with a complete reply and closes the connection when `close`; the
    // result is what the request event returns.
    static int Reply(lws* connection, unsigned status, const char* contentType, const void* body,
                     size_t length, bool close);
    static int ReplyStatus(lws* connection, unsigned status);

protected:
    // Receives every event; the base maps them onto the operations below. Returns what the
    // library expects of the event (non-zero closes the connection).
    virtual int EventHandler(lws* connection, eWebEvent event, const tWebEventData& data);
    virtual void ProcessPacket(lws* connection, uint32_t packetType, Stream* payload);
    virtual void OnPlayerConnect(lws* connection);
    virtual void OnPlayerDisconnect(lws* connection);
    // Starts keeping state for a connection, as a finished WebSocket handshake does.
    void TrackConnection(lws* connection, uint32_t peerAddress = 0)
    {
        m_Connections[connection].m_PeerAddress = peerAddress;
    }

private:
    struct tConnection
    {
        uint32_t m_UserData = 0;
        uint32_t m_PeerAddress = 0;
        std::deque<std::vector<uint8_t>> m_Outgoing;
        std::vector<uint8_t> m_Incoming;
    };

    static int Callback(lws* connection, int reason, void* user, void* in, size_t length);
    int OnCallback(lws* connection, int reason, void* in, size_t length);
    int OnReceive(lws* connection, const void* in, size_t length);
    int OnWriteable(lws* connection);
    int OnClosed(lws* connection);
    bool CreateContext(const char* bindAddress, int port);
    void DestroyContext();

    uv_loop_s* m_pLoop = nullptr;
    uv_async_s* m_pWake = nullptr;
    lws_context* m_pContext = nullptr;
    std::unique_ptr<lws_protocols[]> m_Protocols;
    std::string m_SubProtocol;
    std::string m_ExtraHeaders;
    std::unordered_map<lws*, tConnection> m_Connections;
    // Outgoing connections whose handshake has neither completed nor failed yet.
    std::unordered_set<lws*> m_Dialling;
    bool m_bPolling = false;
    bool m_bStopRequested = false;
    // Closing connections while the endpoint is freed reaches no owner.
    bool m_bStopping = false;
};
} // namespace Zenthic3D
