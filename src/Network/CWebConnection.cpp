/*
 * Wraps libwebsockets on a private libuv loop. CreateContext builds the loop, a wake handle and a
 * one-protocol context. Library callbacks enter through Callback, which finds this object from the
 * context's user pointer and maps each reason onto connection state and the virtual EventHandler.
 * A connection joins the table when its WebSocket handshake completes; its outgoing frames are
 * queued and written as it becomes writable. Dialled connections wait in a separate set until they
 * succeed or fail. DestroyContext frees everything in the two steps the library needs, and
 * StopServer defers that while Poll runs.
 */
#include <Network/CWebConnection.h>

#include <Network/NetTypes.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Strong.h>

#include <arpa/inet.h>
#include <cstring>
#include <libwebsockets.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

namespace Zenthic3D
{
namespace
{
// The first byte of every remote-console frame, checked by ReadFrameHeader.
constexpr uint8_t FRAME_MARKER = 0x86;
// Idle and half-open connections are dropped after this many seconds.
constexpr unsigned CONNECTION_TIMEOUT = 10;
// Closing the library's handles takes a few turns of the loop; a handle that never closes is not
// waited for forever.
constexpr int CLOSE_TURNS = 1000;

// Turns off the library's logging once per process; the static flag skips the call for later
// endpoints.
void SilenceLibrary()
{
    static bool silenced = false;
    if (!silenced)
    {
        lws_set_log_level(0, nullptr);
        silenced = true;
    }
}

// Whether a listener can have `port` of `address`. The library frees a context whose listener
// failed to bind badly, so the port is tried before a context is made for it.
bool CanListen(const char* address, uint16_t port)
{
    // Resolves an IPv4 passive TCP address; a null or empty address becomes the wildcard, matching
    // the IPv6-disabled context.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    char service[8];
    // The port as decimal text; five digits at most fit the eight-byte buffer.
    snprintf(service, sizeof(service), "%hu", port);
    if (getaddrinfo(address && *address ? address : nullptr, service, &hints, &found) != 0 || !found)
        return false;
    bool bound = false;
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe >= 0)
    {
        int reuse = 1;
        // Set so that a port held only by lingering closed connections does not count as taken.
        setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
        bound = bind(probe, found->ai_addr, found->ai_addrlen) == 0;
        // The probe only tests the port and does not keep it.
        close(probe);
    }
    freeaddrinfo(found);
    return bound;
}

// Reads the peer's address as text and parses it as IPv4; an IPv6 or unreadable peer yields 0,
// which GetPeerAddress reports as unknown.
uint32_t ReadPeerAddress(lws* connection)
{
    char text[64] = "";
    lws_get_peer_simple(connection, text, sizeof(text));
    in_addr address{};
    return inet_pton(AF_INET, text, &address) == 1 ? address.s_addr : 0;
}

// Closes each handle that is not already closing, since libuv forbids closing a handle twice.
void CloseHandle(uv_handle_t* handle, void*)
{
    if (!uv_is_closing(handle))
        uv_close(handle, nullptr);
}
} // namespace

CWebConnection::CWebConnection()
{
    SilenceLibrary();
}

CWebConnection::~CWebConnection()
{
    DestroyContext();
}

bool CWebConnection::StartServer(const char* bindAddress, uint16_t port)
{
    // Any previous context is freed first, so its listener no longer holds the port during the
    // probe.
    DestroyContext();
    return CanListen(bindAddress, port) && CreateContext(bindAddress, port);
}

bool CWebConnection::StartClient(const char* subProtocol)
{
    DestroyContext();
    // Stored before the context is made, because the protocol table's name points into this
    // string.
    m_SubProtocol = subProtocol ? subProtocol : "";
    // CONTEXT_PORT_NO_LISTEN makes a context with no listener, so it only dials out.
    return CreateContext(nullptr, CONTEXT_PORT_NO_LISTEN);
}

bool CWebConnection::CreateContext(const char* bindAddress, int port)
{
    m_pLoop = new uv_loop_t;
    uv_loop_init(m_pLoop);
    m_pWake = new uv_async_t;
    // The callback does nothing: the wake handle exists only to make a blocked uv_run return.
    uv_async_init(m_pLoop, m_pWake, [](uv_async_t*) {});

    // Connections without a sub-protocol land on the first entry.
    m_Protocols = std::make_unique<lws_protocols[]>(2);
    // make_unique value-initialises both entries; the second stays zeroed and ends the table for
    // the library.
    m_Protocols[0].name = m_SubProtocol.empty() ? "default" : m_SubProtocol.c_str();
    m_Protocols[0].callback =
        [](lws* connection, lws_callback_reasons reason, void* user, void* in, size_t length)
    { return CWebConnection::Callback(connection, reason, user, in, length); };
    // Larger frames arrive in pieces of at most this size, which OnReceive joins up to MAX_FRAME.
    m_Protocols[0].rx_buffer_size = 4096;

    lws_context_creation_info info{};
    info.port = port;
    info.iface = bindAddress && *bindAddress ? bindAddress : nullptr;
    info.protocols = m_Protocols.get();
    // -1 for gid and uid tells the library not to change the process's group or user.
    info.gid = -1;
    info.uid = -1;
    // The context's user pointer is how Callback finds this object again.
    info.user = this;
    info.timeout_secs = CONNECTION_TIMEOUT;
    // LIBUV runs the context on the loop made above, passed in as a foreign loop; IPv6 is off to
    // match the IPv4-only probe.
    info.options = LWS_SERVER_OPTION_LIBUV | LWS_SERVER_OPTION_UV_NO_SIGSEGV_SIGFPE_SPIN |
                   LWS_SERVER_OPTION_DISABLE_IPV6;
    void* loops[] = {m_pLoop};
    info.foreign_loops = loops;
    m_pContext = lws_create_context(&info);
    if (!m_pContext)
    {
        // m_pLoop is already set, so this also frees the loop and wake handle made above.
        DestroyContext();
        return false;
    }
    // Lost the port since it was tried: the half-made context cannot be freed safely and is left.
    if (port != CONTEXT_PORT_NO_LISTEN && !lws_get_vhost_by_name(m_pContext, "default"))
    {
        // Clearing all three makes IsStarted false and lets a later DestroyContext return at once.
        m_pContext = nullptr;
        m_pLoop = nullptr;
        m_pWake = nullptr;
        return false;
    }
    return true;
}

void CWebConnection::DestroyContext()
{
    // Connection state is dropped without close events, so the owner hears of nothing during
    // teardown.
    m_Connections.clear();
    m_Dialling.clear();
    if (!m_pLoop)
        return;
    // On an event loop of the owner's the library frees a context in two steps: the first call closes
    // its handles, which takes turns of the loop, and a second call after them frees the rest.
    m_bStopping = true;
    if (m_pContext)
        lws_context_destroy(m_pContext);
    // The wake handle closes along with the first step so that the loop can go idle.
    uv_close(reinterpret_cast<uv_handle_t*>(m_pWake), nullptr);
    // Turns the loop without waiting, at most CLOSE_TURNS times, until nothing is active.
    for (int turn = 0; turn < CLOSE_TURNS && uv_loop_alive(m_pLoop); ++turn)
        uv_run(m_pLoop, UV_RUN_NOWAIT);
    if (m_pContext)
        lws_context_destroy(m_pContext);
    m_pContext = nullptr;
    m_bStopping = false;
    // What the library left open is closed here rather than left to a freed loop.
    for (int turn = 0; turn < CLOSE_TURNS && uv_loop_close(m_pLoop) == UV_EBUSY; ++turn)
    {
        // Each turn closes every handle still open and runs their close callbacks before
        // uv_loop_close is tried again.
        uv_walk(m_pLoop, CloseHandle, nullptr);
        uv_run(m_pLoop, UV_RUN_NOWAIT);
    }
    delete m_pWake;
    m_pWake = nullptr;
    delete m_pLoop;
    m_pLoop = nullptr;
}

lws* CWebConnection::Connect(const char* address, const char* extraHeaders, const char* dialAddress)
{
    // With no context, the endpoint was never started or has been stopped.
    if (!m_pContext)
        return nullptr;
    // The parser cuts the copy it is given into its parts.
    char parsed[256];
    // An address longer than 255 characters is cut off here before parsing.
    snprintf(parsed, sizeof(parsed), "%s", address);
    const char* scheme = nullptr;
    const char* host = nullptr;
    const char* path = nullptr;
    int port = 80;
    if (lws_parse_uri(parsed, &scheme, &host, &port, &path) != 0 || !*host)
        return nullptr;
    // The parser hands the path back with or without its leading slash.
    std::string fullPath = std::string("/") + (*path == '/' ? path + 1 : path);
    // Kept as a member because the library asks for the headers later, during the handshake's
    // append-header callback.
    m_ExtraHeaders = extraHeaders ? extraHeaders : "";

    lws_client_connect_info info{};
    info.context = m_pContext;
    // A dial address changes only where the socket connects; host and origin still carry the
    // parsed host.
    info.address = dialAddress && *dialAddress ? dialAddress : host;
    info.port = port;
    info.path = fullPath.c_str();
    info.host = host;
    info.origin = host;
    info.protocol = m_SubProtocol.empty() ? nullptr : m_SubProtocol.c_str();
    // Ties the connection to this endpoint's single protocol entry, so its callbacks reach
    // Callback.
    info.local_protocol_name = m_Protocols[0].name;
    lws* connection = nullptr;
    info.pwsi = &connection;
    // A connect that fails at once reports its failure through the callback and returns null.
    if (!lws_client_connect_via_info(&info) || !connection)
        return nullptr;
    // Until its handshake ends, the connection is only in m_Dialling, and Send ignores it.
    m_Dialling.insert(connection);
    return connection;
}

void CWebConnection::Poll()
{
    if (!m_pLoop)
        return;
    // While this is set, StopServer from inside a callback only records the request, so the loop
    // is not freed under uv_run.
    m_bPolling = true;
    uv_run(m_pLoop, UV_RUN_NOWAIT);
    m_bPolling = false;
    if (m_bStopRequested)
        StopServer();
}

void CWebConnection::RunOnce()
{
    if (m_pLoop)
        uv_run(m_pLoop, UV_RUN_ONCE);
}

void CWebConnection::Wake()
{
    if (m_pWake)
        uv_async_send(m_pWake);
}

void CWebConnection::StopServer()
{
    if (m_bPolling)
    {
        m_bStopRequested = true;
        return;
    }
    m_bStopRequested = false;
    DestroyContext();
}

void CWebConnection::Send(lws* connection, const void* data, size_t length)
{
    auto found = m_Connections.find(connection);
    // A connection still in its handshake or already closed is skipped silently.
    if (!m_pContext || found == m_Connections.end())
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Each frame keeps LWS_PRE spare bytes in front for lws_write; a 10-byte message is stored as
    // LWS_PRE + 10 bytes.
    std::vector<uint8_t> frame(LWS_PRE + length);
    if (length)
        memcpy(frame.data() + LWS_PRE, bytes, length);
    found->second.m_Outgoing.push_back(std::move(frame));
    // Asks for a writable callback; OnWriteable then writes one queued frame per callback.
    lws_callback_on_writable(connection);
}

void CWebConnection::SendToAll(const void* data, size_t length)
{
    for (auto& [connection, state] : m_Connections)
        Send(connection, data, length);
}

uint32_t CWebConnection::GetPeerAddress(lws* connection) const
{
    auto found = m_Connections.find(connection);
    // 0 for an untracked connection, the same value an unparsable peer gets.
    return found == m_Connections.end() ? 0 : found->second.m_PeerAddress;
}

uint32_t CWebConnection::GetUserData(lws* connection) const
{
    auto found = m_Connections.find(connection);
    return found == m_Connections.end() ? 0 : found->second.m_UserData;
}

void CWebConnection::SetUserData(lws* connection, uint32_t value)
{
    auto found = m_Connections.find(connection);
    // A connection that is not yet tracked ignores this, so a value set before its handshake
    // finishes is lost.
    if (found != m_Connections.end())
        found->second.m_UserData = value;
}

int CWebConnection::Reply(lws* connection, unsigned status, const char* contentType, const void* body,
                          size_t length, bool close)
{
    // Headers are built in a stack buffer with LWS_PRE spare bytes in front and one byte held back
    // at the end.
    uint8_t buffer[LWS_PRE + 1024];
    uint8_t* start = buffer + LWS_PRE;
    uint8_t* position = start;
    uint8_t* end = buffer + sizeof(buffer) - 1;
    // An add call returns non-zero when its header does not fit; any failure returns -1, which
    // closes the connection.
    if (lws_add_http_header_status(connection, status, &position, end) ||
        lws_add_http_header_by_token(connection, WSI_TOKEN_HTTP_CONTENT_TYPE,
                                     reinterpret_cast<const unsigned char*>(contentType),
                                     static_cast<int>(strlen(contentType)), &position, end) ||
        (close &&
         lws_add_http_header_by_token(connection, WSI_TOKEN_CONNECTION,
                                      reinterpret_cast<const unsigned char*>("close"), 5, &position, end)) ||
        lws_add_http_header_content_length(connection, length, &position, end) ||
        lws_finalize_http_header(connection, &position, end))
        return -1;
    if (lws_write(connection, start, position - start, LWS_WRITE_HTTP_HEADERS) < 0)
        return -1;
    std::vector<uint8_t> payload(LWS_PRE + length);
    if (length)
        memcpy(payload.data() + LWS_PRE, body, length);
    // LWS_WRITE_HTTP_FINAL marks the body as the end of the reply.
    if (lws_write(connection, payload.data() + LWS_PRE, length, LWS_WRITE_HTTP_FINAL) < 0)
        return -1;
    if (close)
        return -1;
    // Otherwise the connection can carry another request, unless finishing the transaction says it
    // must close.
    return lws_http_transaction_completed(connection) ? -1 : 0;
}

int CWebConnection::ReplyStatus(lws* connection, unsigned status)
{
    // The library writes a complete reply for the status, then the transaction ends the same way
    // as in Reply.
    lws_return_http_status(connection, status, nullptr);
    return lws_http_transaction_completed(connection) ? -1 : 0;
}

int CWebConnection::Callback(lws* connection, int reason, void* user, void* in, size_t length)
{
    // CreateContext sets every context's user pointer to its owning endpoint.
    lws_context* context = lws_get_context(connection);
    auto* self = context ? static_cast<CWebConnection*>(lws_context_user(context)) : nullptr;
    if (!self || self->m_bStopping)
        return lws_callback_http_dummy(connection, static_cast<lws_callback_reasons>(reason), user, in,
                                       length);
    return self->OnCallback(connection, reason, in, length);
}

int CWebConnection::OnCallback(lws* connection, int reason, void* in, size_t length)
{
    tWebEventData data;
    switch (reason)
    {
    case LWS_CALLBACK_HTTP:
        // The library passes the request path as a terminated string, so its length is measured
        // here.
        data.m_pData = static_cast<const uint8_t*>(in);
        data.m_Length = in ? strlen(static_cast<const char*>(in)) : 0;
        return EventHandler(connection, WEB_EVENT_HTTP_REQUEST, data);
    case LWS_CALLBACK_HTTP_FILE_COMPLETION:
        // A file the library served in full ends the transaction; -1 closes the connection when it
        // cannot be reused.
        return lws_http_transaction_completed(connection) ? -1 : 0;
    case LWS_CALLBACK_ESTABLISHED:
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        // A finished handshake, accepted or dialled, ends dialling and starts tracking, so Send
        // and GetUserData work from here on.
        m_Dialling.erase(connection);
        TrackConnection(connection, ReadPeerAddress(connection));
        return EventHandler(connection, WEB_EVENT_WEBSOCKET_HANDSHAKE_DONE, data);
    case LWS_CALLBACK_RECEIVE:
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return OnReceive(connection, in, length);
    case LWS_CALLBACK_SERVER_WRITEABLE:
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return OnWriteable(connection);
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
        return OnClosed(connection);
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        // A dial that fails with an error becomes a connect result of -1, which the base
        // EventHandler turns into a disconnect.
        data.m_Status = -1;
        m_Dialling.erase(connection);
        m_Connections.erase(connection);
        return EventHandler(connection, WEB_EVENT_CONNECT, data);
    case LWS_CALLBACK_CLOSED_CLIENT_HTTP:
    case LWS_CALLBACK_WSI_DESTROY:
        // The library closes a connection whose handshake timed out or could not be parsed without
        // reporting a connection error: it is a connect that failed all the same.
        if (m_Dialling.erase(connection))
        {
            data.m_Status = -1;
            EventHandler(connection, WEB_EVENT_CONNECT, data);
        }
        // The library's default handling runs for these reasons either way.
        return lws_callback_http_dummy(connection, static_cast<lws_callback_reasons>(reason), nullptr, in,
                                       length);
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
    {
        // The library passes a pointer to its write position, and `length` is the room left there.
        auto** position = static_cast<char**>(in);
        // The headers need more room than their own size: a 100-byte set needs at least 101 bytes,
        // or the handshake aborts.
        if (m_ExtraHeaders.size() >= length)
            return -1;
        memcpy(*position, m_ExtraHeaders.data(), m_ExtraHeaders.size());
        *position += m_ExtraHeaders.size();
        return 0;
    }
    default:
        return lws_callback_http_dummy(connection, static_cast<lws_callback_reasons>(reason), nullptr, in,
                                       length);
    }
}

int CWebConnection::OnReceive(lws* connection, const void* in, size_t length)
{
    auto found = m_Connections.find(connection);
    // A frame on an untracked connection closes it.
    if (found == m_Connections.end())
        return -1;
    std::vector<uint8_t>& incoming = found->second.m_Incoming;
    if (lws_is_first_fragment(connection))
        incoming.clear();
    // The cap counts the whole message: with MAX_FRAME at 65536, fragments of 40000 and 30000
    // bytes close the connection on the second.
    if (incoming.size() + length > MAX_FRAME)
        return -1;
    incoming.insert(incoming.end(), static_cast<const uint8_t*>(in),
                    static_cast<const uint8_t*>(in) + length);
    // Waits for both the last fragment of the message and the last bytes of that fragment.
    if (!lws_is_final_fragment(connection) || lws_remaining_packet_payload(connection) != 0)
        return 0;
    // The handler may send, and so change the table: it works on a copy of the frame.
    std::vector<uint8_t> frame;
    // The swap also leaves the connection's buffer empty for the next message.
    frame.swap(incoming);
    tWebEventData data;
    data.m_pData = frame.data();
    data.m_Length = frame.size();
    return EventHandler(connection, WEB_EVENT_WEBSOCKET_FRAME, data);
}

int CWebConnection::OnWriteable(lws* connection)
{
    auto found = m_Connections.find(connection);
    // With nothing queued, or no tracked connection, nothing is written and the connection stays
    // open.
    if (found == m_Connections.end() || found->second.m_Outgoing.empty())
        return 0;
    std::vector<uint8_t> frame = std::move(found->second.m_Outgoing.front());
    found->second.m_Outgoing.pop_front();
    size_t length = frame.size() - LWS_PRE;
    // A short write counts as a failure and closes the connection.
    if (lws_write(connection, frame.data() + LWS_PRE, length, LWS_WRITE_BINARY) < static_cast<int>(length))
        return -1;
    if (!found->second.m_Outgoing.empty())
        lws_callback_on_writable(connection);
    return 0;
}

int CWebConnection::OnClosed(lws* connection)
{
    // Only tracked connections raise a close event; one that never finished a WebSocket handshake,
    // such as a plain HTTP request, raises none.
    if (m_Connections.erase(connection) == 0)
        return 0;
    return EventHandler(connection, WEB_EVENT_CLOSE, tWebEventData());
}

int CWebConnection::EventHandler(lws* connection, eWebEvent event, const tWebEventData& data)
{
    // A failed connect or a close becomes OnPlayerDisconnect, a finished handshake becomes
    // OnPlayerConnect, a frame with a valid header becomes ProcessPacket, and any HTTP request
    // gets a 404.
    switch (event)
    {
    case WEB_EVENT_CONNECT:
        if (data.m_Status != 0)
            OnPlayerDisconnect(connection);
        return 0;
    case WEB_EVENT_CLOSE:
        OnPlayerDisconnect(connection);
        return 0;
    case WEB_EVENT_WEBSOCKET_HANDSHAKE_DONE:
        OnPlayerConnect(connection);
        return 0;
    case WEB_EVENT_WEBSOCKET_FRAME:
    {
        Strong<CMemoryStream> stream(new CMemoryStream(data.m_pData, data.m_Length));
        uint32_t packetType = 0;
        // After the header is read, the stream sits at the payload that ProcessPacket receives.
        if (ReadFrameHeader(stream.Get(), packetType))
            ProcessPacket(connection, packetType, stream.Get());
        return 0;
    }
    case WEB_EVENT_HTTP_REQUEST:
        return ReplyStatus(connection, 404);
    }
    return 0;
}

bool CWebConnection::ReadFrameHeader(Stream* frame, uint32_t& packetType)
{
    CBinaryReader reader(frame);
    uint8_t marker = 0;
    uint32_t magic = 0;
    // Reads nine bytes: a frame starting with FRAME_MARKER, then PACKET_MAGIC, then type 7 yields
    // packetType 7; a wrong first byte fails before anything more is read.
    return reader.ReadUInt8(marker) && marker == FRAME_MARKER && reader.ReadUInt32(magic) &&
           magic == PACKET_MAGIC && reader.ReadUInt32(packetType);
}

// The base hooks do nothing, so a plain endpoint drops every frame.
void CWebConnection::ProcessPacket(lws*, uint32_t, Stream*) {}

void CWebConnection::OnPlayerConnect(lws*) {}

void CWebConnection::OnPlayerDisconnect(lws*) {}
} // namespace Zenthic3D
