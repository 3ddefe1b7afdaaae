#include <Server/CMasterlistAnnouncer.h>

#include <Server/CBaseServer.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>
#include <Engine/Thread.h>

#include <algorithm>
#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <openssl/evp.h>
#include <sys/socket.h>

namespace Zenthic3D
{
struct CMasterlistAnnouncer::tLookup
{
    std::mutex m_Mutex;
    bool m_bAnswered = false;
    bool m_bFound = false;
    std::string m_Address;
};

namespace
{
class CLookupThread : public Thread
{
public:
    explicit CLookupThread(std::function<int()> body) : Thread("ListingLookup"), m_Body(std::move(body)) {}

protected:
    std::function<int()> GetBody() override { return std::move(m_Body); }

private:
    std::function<int()> m_Body;
};

std::string EncodeBase64(const std::string& text)
{
    std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    encoded.resize(static_cast<size_t>(written));
    return encoded;
}

void SendFrame(CWebConnection& endpoint, lws* connection, CUnlimitedStream* frame)
{
    size_t length = static_cast<size_t>(frame->GetLength());
    if (connection)
        endpoint.Send(connection, frame->GetData(), length);
    else
        endpoint.SendToAll(frame->GetData(), length);
}
} // namespace

CMasterlistAnnouncer::CMasterlistAnnouncer(CBaseServer* server) : m_pServer(server) {}

// A look-up still running is let go: it only writes into its shared answer.
CMasterlistAnnouncer::~CMasterlistAnnouncer() = default;

bool CMasterlistAnnouncer::ResolveIPv4(const std::string& host, std::string& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    bool converted = inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
                               sizeof(text)) != nullptr;
    freeaddrinfo(found);
    if (converted)
        address = text;
    return converted;
}

bool CMasterlistAnnouncer::StartMasterlist()
{
    GLogMessage(LOG_INFO, "Connecting to the server listing...");
    const std::string& configured = m_pServer->GetSettings().m_ServerListingURL;
    // The address is "ws://" + the setting + "/": user information, host, then port and path.
    std::string text = configured.empty() ? DEFAULT_HOST : configured;
    size_t authorityEnd = std::min(text.find('/'), text.size());
    size_t userEnd = text.rfind('@', authorityEnd);
    std::string user;
    if (userEnd != std::string::npos)
    {
        user = text.substr(0, userEnd);
        text.erase(0, userEnd + 1);
    }
    size_t hostEnd = std::min(text.find_first_of(":/"), text.size());
    m_Host = text.substr(0, hostEnd);
    m_AddressRest = text.substr(hostEnd) + "/";
    const Context* context = GGlobal::m_pContext;
    m_Headers = "User-Agent: " + (context ? context->GetUserAgent() : std::string()) + "\r\n";
    if (!user.empty())
        m_Headers += "Authorization: Basic " + EncodeBase64(user) + "\r\n";

    if (m_Host.empty() || !StartClient(SUB_PROTOCOL))
    {
        StopServer();
        GLogMessage(LOG_ERROR, "Failed connecting to the server listing!");
        return false;
    }
    // The system's look-up blocks, for seconds when the name server is out of reach: it runs on a
    // worker, one at a time, and the state machine collects its answer. A look-up an earlier attempt
    // left running is waited for instead of starting a second one.
    bool running = false;
    if (m_pLookup)
    {
        std::lock_guard<std::mutex> lock(m_pLookup->m_Mutex);
        running = !m_pLookup->m_bAnswered;
    }
    if (running)
        return true;
    auto lookup = std::make_shared<tLookup>();
    auto thread = std::make_unique<CLookupThread>(
        [lookup, resolver = m_Resolver, host = m_Host]()
        {
            std::string address;
            bool found = resolver(host, address);
            std::lock_guard<std::mutex> lock(lookup->m_Mutex);
            lookup->m_bFound = found;
            lookup->m_Address = address;
            lookup->m_bAnswered = true;
            return 0;
        });
    if (!thread->Start())
    {
        StopServer();
        GLogMessage(LOG_ERROR, "Failed connecting to the server listing!");
        return false;
    }
    m_pLookup = lookup;
    m_pLookupThread = std::move(thread);
    return true;
}

void CMasterlistAnnouncer::FinishLookup()
{
    std::string address;
    {
        std::lock_guard<std::mutex> lock(m_pLookup->m_Mutex);
        if (!m_pLookup->m_bAnswered)
            return;
        if (m_pLookup->m_bFound)
            address = m_pLookup->m_Address;
    }
    m_pLookup.reset();
    m_pLookupThread.reset();
    // A name that cannot be looked up is a connection that never came up.
    std::string url = "ws://" + m_Host + m_AddressRest;
    if (address.empty() || !Connect(url.c_str(), m_Headers.c_str(), address.c_str()))
        ChangeState(STATE_CLOSED);
}

void CMasterlistAnnouncer::ChangeState(eState state)
{
    if (state == m_State)
        return;
    m_PreviousState = m_State;
    m_State = state;
}

void CMasterlistAnnouncer::Process(float delta)
{
    switch (m_State)
    {
    case STATE_CLOSED:
        if (IsStarted())
            StopServer();
        if (m_PreviousState == STATE_CONNECTING)
            GLogMessage(LOG_ERROR, "Failed to connect to the server listing");
        else
            GLogMessage(LOG_INFO, "Disconnected from server listing");
        ChangeState(STATE_IDLE);
        return;
    case STATE_IDLE:
        // Only idle frames count down, so a retry comes that long after the connection ended.
        if (m_RetryTimer > 0.0f)
        {
            m_RetryTimer = std::max(0.0f, m_RetryTimer - delta);
            return;
        }
        m_RetryTimer = RETRY_DELAY;
        StopServer();
        if (StartMasterlist())
            ChangeState(STATE_CONNECTING);
        else
            m_RetryTimer = RETRY_DELAY_AFTER_FAILED_START;
        break;
    case STATE_CONNECTING:
        if (m_pLookup)
            FinishLookup();
        break;
    case STATE_CONNECTED:
        break;
    }
    Poll();
}

void CMasterlistAnnouncer::Stop()
{
    StopServer();
    ChangeState(STATE_IDLE);
}

int CMasterlistAnnouncer::EventHandler(lws* connection, eWebEvent event, const tWebEventData& data)
{
    if (event != WEB_EVENT_WEBSOCKET_FRAME)
        return CWebConnection::EventHandler(connection, event, data);
    // The listing's frames start with their type alone; one whose type cannot be read is dropped.
    Strong<CMemoryStream> stream(new CMemoryStream(data.m_pData, data.m_Length));
    uint32_t type = 0;
    if (CBinaryReader(stream.Get()).ReadCount(type))
        ProcessPacket(connection, type, stream.Get());
    return 0;
}

void CMasterlistAnnouncer::ProcessPacket(lws*, uint32_t packetType, Stream* payload)
{
    if (packetType != FRAME_LOG)
        return;
    CBinaryReader reader(payload);
    uint32_t logType = 0;
    std::string text;
    if (reader.ReadCount(logType) && logType <= static_cast<uint32_t>(LOG_CRITICAL) &&
        reader.ReadString(text))
        GLogMessage(static_cast<eLogType>(logType), "%s", text.c_str());
}

void CMasterlistAnnouncer::OnPlayerConnect(lws* connection)
{
    SendServerInformation(connection);
    ChangeState(STATE_CONNECTED);
    GLogMessage(LOG_INFO, "Connected to the server listing");
}

void CMasterlistAnnouncer::OnPlayerDisconnect(lws*)
{
    if (m_State != STATE_IDLE && m_State != STATE_CLOSED)
        ChangeState(STATE_CLOSED);
}

void CMasterlistAnnouncer::SendServerInformation(lws* connection)
{
    const CServerSettings& settings = m_pServer->GetSettings();
    Strong<CUnlimitedStream> frame(new CUnlimitedStream);
    CBinaryWriter writer(frame.Get());
    writer.WriteCount(FRAME_SERVER_INFORMATION);
    uint8_t flags = 1 | 8;
    if (settings.m_Password.GetLength() > 0)
        flags |= 2;
    if (m_pServer->GetConsole())
        flags |= 4;
    writer.WriteUInt8(flags);
    writer.WriteUInt8(1);
    writer.WriteString(m_pServer->GetGameName());
    writer.WriteCount(m_pServer->GetProtocolVersion());
    writer.WriteCount(settings.m_Port);
    writer.WriteCount(static_cast<uint32_t>(settings.m_MaxPlayers));
    writer.WriteCount(static_cast<uint32_t>(m_pServer->GetPlayerCount()));
    // Every occupied slot, the console's included; the listing reads them until the name follows.
    const CNetMachines& machines = m_pServer->GetNetMachines();
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
    {
        const CNetMachine* machine = machines.Get(index);
        if (!machine)
            continue;
        writer.WriteCount(static_cast<uint32_t>(index));
        writer.WriteString(machine->m_Name);
        writer.WriteString(machine->m_GameName);
    }
    writer.WriteString(settings.m_ServerName);
    writer.WriteString(settings.m_GameMode);
    for (int part = 0; part < 3; ++part)
        writer.WriteCount(static_cast<uint32_t>(settings.m_MinClientVersion[part]));
    SendFrame(*this, connection, frame.Get());
}

void CMasterlistAnnouncer::SendText(eFrameType type, const char* text, size_t length)
{
    if (!IsStarted())
        return;
    Strong<CUnlimitedStream> frame(new CUnlimitedStream);
    CBinaryWriter writer(frame.Get());
    writer.WriteCount(type);
    writer.WriteString(text, length);
    SendFrame(*this, nullptr, frame.Get());
}

void CMasterlistAnnouncer::SetName(const char* text, size_t length)
{
    SendText(FRAME_SERVER_NAME, text, length);
}

void CMasterlistAnnouncer::SetGameMode(const char* text, size_t length)
{
    SendText(FRAME_GAME_MODE, text, length);
}

void CMasterlistAnnouncer::PlayerJoined(const CNetMachine& client)
{
    if (!IsStarted())
        return;
    Strong<CUnlimitedStream> frame(new CUnlimitedStream);
    CBinaryWriter writer(frame.Get());
    writer.WriteCount(FRAME_PLAYER_JOINED);
    writer.WriteCount(static_cast<uint32_t>(client.m_Index));
    writer.WriteString(client.m_Name);
    writer.WriteString(client.m_GameName);
    SendFrame(*this, nullptr, frame.Get());
}

void CMasterlistAnnouncer::PlayerLeft(int32_t index)
{
    if (!IsStarted())
        return;
    Strong<CUnlimitedStream> frame(new CUnlimitedStream);
    CBinaryWriter writer(frame.Get());
    writer.WriteCount(FRAME_PLAYER_LEFT);
    writer.WriteCount(static_cast<uint32_t>(index));
    SendFrame(*this, nullptr, frame.Get());
}
} // namespace Zenthic3D
