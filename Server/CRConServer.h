// The remote console: operators log in over a WebSocket with the remote-console password and run
// console commands, reading their output. Its port also serves the client files and the browser
// console page. A member of the server; polled by the main loop, so everything runs on the main
// thread.
#pragma once

#include <Server/CPasswordBackOff.h>

#include <Network/CHttpRequestHandler.h>
#include <Network/CWebConnection.h>

#include <Engine/CPasswordHash.h>
#include <Engine/LogType.h>

#include <string>

namespace Zenthic3D
{
class CBaseServer;

class CRConServer : public CWebConnection
{
public:
    // Set on a connection whose log-in succeeded.
    static constexpr uint32_t AUTHENTICATED = 0x54523402;

    enum eMessage : uint32_t
    {
        MESSAGE_COMMAND = 1, // operator to server: a command line; server to operator: a line of output
        MESSAGE_LOGIN = 2,   // operator to server: the password; server to operator: the answer
    };

    CRConServer(CBaseServer* server, const CHttpRequestHandler& files) : m_pServer(server), m_Files(files) {}

    // Listens on `port` of every interface with the configured password (an unset one refuses every
    // log-in).
    bool Start(uint16_t port, const CPasswordHash& password);
    void SetPassword(const CPasswordHash& password) { m_Password = password; }
    void Auth(lws* connection, bool accepted);
    void Log(lws* connection, eLogType type, const char* text);

protected:
    int EventHandler(lws* connection, eWebEvent event, const tWebEventData& data) override;
    void ProcessPacket(lws* connection, uint32_t packetType, Stream* payload) override;

private:
    void LogIn(lws* connection, Stream* payload);
    void RunCommand(lws* connection, Stream* payload);
    // The browser console's files, from the server's own data.
    int ServeConsolePage(lws* connection, const char* path);

    CBaseServer* m_pServer;
    const CHttpRequestHandler& m_Files;
    CPasswordHash m_Password;
    // A log-in costs tens of milliseconds of the main thread: an address that failed one waits.
    CPasswordBackOff m_BackOff;
};
} // namespace Zenthic3D
