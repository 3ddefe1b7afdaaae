// One simulated player of the load run: joins, then chats and raises a network event on every tick.
#pragma once

#include <testclient/CTestClient.h>

#include <cstdint>
#include <string>

namespace Zenthic3D
{
class CLoadClient
{
public:
    explicit CLoadClient(std::string name) : m_Name(std::move(name)) {}

    bool Connect(const std::string& host, uint16_t port);
    // Takes what has arrived without waiting; answers the admission with the ready packet.
    void Update();
    void Tick(unsigned second);
    void Leave() { m_Client.Disconnect(); }

    bool IsAdmitted() const { return m_bAdmitted; }
    // Refused before admission or dropped after it: the server ended the connection.
    bool WasDisconnected() const { return m_Client.GetDisconnectReason().has_value(); }
    const CTestClient& GetClient() const { return m_Client; }

private:
    std::string m_Name;
    CTestClient m_Client;
    bool m_bAdmitted = false;
};
} // namespace Zenthic3D
