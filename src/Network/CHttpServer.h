// The built-in HTTP server for client file downloads: one listening endpoint served entirely by its
// own thread "HttpMgr". The main thread only starts and stops it; resource loading fills the web
// root folder it serves. Owned by the server object.
#pragma once

#include <Network/CHttpRequestHandler.h>
#include <Network/CWebConnection.h>

#include <Engine/Thread.h>

#include <atomic>
#include <memory>
#include <string>

namespace Zenthic3D
{
class CHttpServer
{
public:
    CHttpServer() = default;
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Listens on `port` of `bindAddress` (empty for every interface) and starts the thread; false
    // when either fails, with nothing left running.
    bool StartServer(const char* bindAddress, uint16_t port);
    void StopServer();
    bool IsRunning() const { return m_pThread != nullptr; }
    const CHttpRequestHandler& GetRequestHandler() const { return m_Handler; }
    // Only while neither this server nor another endpoint serves requests with the handler.
    void SetWebRoot(std::string webRoot) { m_Handler.SetWebRoot(std::move(webRoot)); }

private:
    class CEndpoint : public CWebConnection
    {
    public:
        explicit CEndpoint(const CHttpRequestHandler& handler) : m_Handler(handler) {}

    protected:
        int EventHandler(lws* connection, eWebEvent event, const tWebEventData& data) override;

    private:
        const CHttpRequestHandler& m_Handler;
    };

    class CServerThread : public Thread
    {
    public:
        CServerThread(CEndpoint& endpoint, std::atomic<bool>& stop)
            : Thread("HttpMgr"), m_Endpoint(endpoint), m_bStop(stop)
        {
        }

    protected:
        std::function<int()> GetBody() override;

    private:
        CEndpoint& m_Endpoint;
        std::atomic<bool>& m_bStop;
    };

    CHttpRequestHandler m_Handler;
    CEndpoint m_Endpoint{m_Handler};
    std::atomic<bool> m_bStop{false};
    std::unique_ptr<CServerThread> m_pThread;
};
} // namespace Zenthic3D
