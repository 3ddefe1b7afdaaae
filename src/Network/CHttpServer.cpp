/*
 * Serves HTTP requests from a thread of their own. StartServer binds the endpoint and then starts
 * a thread that turns the endpoint's loop until the shared stop flag is set. StopServer sets the
 * flag, wakes the loop, joins the thread and only then frees the endpoint.
 */
#include <Network/CHttpServer.h>

namespace Zenthic3D
{
CHttpServer::~CHttpServer()
{
    StopServer();
}

bool CHttpServer::StartServer(const char* bindAddress, uint16_t port)
{
    // A second start first releases the earlier thread and port before binding again.
    StopServer();
    if (!m_Endpoint.StartServer(bindAddress, port))
        return false;
    m_bStop = false;
    m_pThread = std::make_unique<CServerThread>(m_Endpoint, m_bStop);
    if (!m_pThread->Start())
    {
        m_pThread.reset();
        m_Endpoint.StopServer();
        return false;
    }
    return true;
}

void CHttpServer::StopServer()
{
    if (m_pThread)
    {
        m_bStop = true;
        // Without the wake, the thread could stay blocked in RunOnce, and Join would wait for the
        // next request.
        m_Endpoint.Wake();
        m_pThread->Join();
        m_pThread.reset();
    }
    m_Endpoint.StopServer();
}

int CHttpServer::CEndpoint::EventHandler(lws* connection, eWebEvent event, const tWebEventData& data)
{
    if (event == WEB_EVENT_HTTP_REQUEST)
        return m_Handler.HandleRequest(connection, reinterpret_cast<const char*>(data.m_pData));
    return CWebConnection::EventHandler(connection, event, data);
}

std::function<int()> CHttpServer::CServerThread::GetBody()
{
    CEndpoint* endpoint = &m_Endpoint;
    std::atomic<bool>* stop = &m_bStop;
    return [endpoint, stop]
    {
        // Each turn waits for a request or for the wake-up that comes with the stop.
        while (!*stop)
            endpoint->RunOnce();
        return 0;
    };
}
} // namespace Zenthic3D
