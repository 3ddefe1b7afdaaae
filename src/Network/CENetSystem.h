// The game protocol's UDP transport over ENet. Created by the server; its host is opened at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _ENetHost ENetHost;

class CENetSystem
{
public:
    enum eConnectionState
    {
        CONNECTION_IDLE = 0,
        CONNECTION_HOSTING = 6,
    };

    static constexpr size_t MAX_PEERS = 4095;
    static constexpr size_t MAX_CHANNELS = 255;

    CENetSystem() = default;
    // Closes the host; peers are reset without a disconnect, so clients notice by time-out.
    ~CENetSystem();
    CENetSystem(const CENetSystem&) = delete;
    CENetSystem& operator=(const CENetSystem&) = delete;

    // Binds to `bindAddress` (a host name or a dotted IPv4 address; any address when empty) and `port`.
    bool StartHost(const char* bindAddress, uint16_t port);

    void SetMultithreaded(bool multithreaded) { m_bMultithreaded = multithreaded; }
    bool IsMultithreaded() const { return m_bMultithreaded; }
    eConnectionState GetConnectionState() const { return m_State; }
    ENetHost* GetHost() const { return m_pHost; }

private:
    eConnectionState m_State = CONNECTION_IDLE;
    ENetHost* m_pHost = nullptr;
    bool m_bMultithreaded = false;
};
