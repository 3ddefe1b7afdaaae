#include <loadtool/CLoadClient.h>

#include <Engine/CArgumentArray.h>

namespace Zenthic3D
{
bool CLoadClient::Connect(const std::string& host, uint16_t port)
{
    return m_Client.Connect(host, port, m_Name);
}

void CLoadClient::Update()
{
    m_Client.Service(0);
    for (const tServerRecord& record : m_Client.GetRecords())
    {
        if (!m_bAdmitted && record.Is<tSessionAccepted>())
        {
            m_bAdmitted = true;
            m_Client.Ready();
        }
    }
    // Every client hears every other one's chat: keep only the counts.
    m_Client.ClearRecords();
}

void CLoadClient::Tick(unsigned second)
{
    if (!m_bAdmitted || !m_Client.IsConnected())
        return;
    m_Client.Chat(m_Name + " says hello " + std::to_string(second));
    CArgumentArray arguments;
    arguments.AddString(m_Name.c_str());
    arguments.AddNumber(static_cast<int32_t>(second));
    m_Client.NetworkEvent("onLoadTick", arguments);
}
} // namespace Zenthic3D
