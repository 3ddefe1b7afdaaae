// Keeps the public server listing's view of this server current over one outgoing WebSocket
// connection: announces the server, its players, name and game mode, and prints the lines the
// listing sends back. A member of the server; its state machine runs in the main loop.
#pragma once

#include <Network/CWebConnection.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Zenthic3D
{
class CBaseServer;
class CNetMachine;
class Thread;

class CMasterlistAnnouncer : public CWebConnection
{
public:
    // The listing's host when "serverlistingurl" is empty.
    static constexpr const char* DEFAULT_HOST = "serverlist.vornserver.net";
    static constexpr const char* SUB_PROTOCOL = "ws_serverlisting3";
    // Idle seconds before the next attempt: after a connection ended or never came up, and after an
    // attempt that could not even start.
    static constexpr float RETRY_DELAY = 5.0f;
    static constexpr float RETRY_DELAY_AFTER_FAILED_START = 30.0f;

    enum eState
    {
        STATE_IDLE = 0,
        STATE_CONNECTING = 1,
        STATE_CONNECTED = 2,
        // The connection ended; the next step cleans up.
        STATE_CLOSED = 3,
    };

    // Frame types, both directions.
    enum eFrameType : uint32_t
    {
        FRAME_SERVER_INFORMATION = 0,
        FRAME_PLAYER_JOINED = 1,
        FRAME_PLAYER_LEFT = 2,
        FRAME_GAME_MODE = 3,
        FRAME_SERVER_NAME = 4,
        FRAME_LOG = 5,
    };

    // Looks a host name up on a worker thread: true with the IPv4 address as text.
    using Resolver = std::function<bool(const std::string& host, std::string& address)>;

    explicit CMasterlistAnnouncer(CBaseServer* server);
    ~CMasterlistAnnouncer() override;

    // Starts an attempt: false (after logging why) when it cannot even begin.
    bool StartMasterlist();
    // One step of the state machine, with the frame's delta in seconds.
    void Process(float delta);
    // Ends the connection for good (shutdown).
    void Stop();

    // What the listing hears of while connected.
    void SetName(const char* text, size_t length);
    void SetGameMode(const char* text, size_t length);
    void PlayerJoined(const CNetMachine& client);
    void PlayerLeft(int32_t index);

    eState GetState() const { return m_State; }
    eState GetPreviousState() const { return m_PreviousState; }
    float GetRetryTimer() const { return m_RetryTimer; }
    // Replaces the system's look-up (getaddrinfo); runs on the worker thread.
    void SetResolver(Resolver resolver) { m_Resolver = std::move(resolver); }

    // Looks `host` up among IPv4 addresses; blocks, so it runs on the worker thread.
    static bool ResolveIPv4(const std::string& host, std::string& address);

protected:
    int EventHandler(lws* connection, eWebEvent event, const tWebEventData& data) override;
    void ProcessPacket(lws* connection, uint32_t packetType, Stream* payload) override;
    void OnPlayerConnect(lws* connection) override;
    void OnPlayerDisconnect(lws* connection) override;

private:
    // The answer of one look-up, shared with the worker that makes it: a worker still blocked at
    // shutdown writes into nothing the server owns.
    struct tLookup;

    void ChangeState(eState state);
    // Connects to the looked-up address once the worker has answered.
    void FinishLookup();
    void SendServerInformation(lws* connection);
    void SendText(eFrameType type, const char* text, size_t length);

    CBaseServer* m_pServer;
    float m_RetryTimer = 0.0f;
    eState m_PreviousState = STATE_IDLE;
    eState m_State = STATE_IDLE;
    Resolver m_Resolver = ResolveIPv4;
    std::shared_ptr<tLookup> m_pLookup;
    std::unique_ptr<Thread> m_pLookupThread;
    // The attempt's parts: "ws://" + host + rest is the address, the handshake's extra headers.
    std::string m_Host;
    std::string m_AddressRest;
    std::string m_Headers;
};
} // namespace Zenthic3D
