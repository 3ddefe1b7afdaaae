#include <loadtool/CLoadSwarm.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace Zenthic3D
{
namespace
{
using Clock = std::chrono::steady_clock;
} // namespace

void CLoadSwarm::Connect(const std::string& host, uint16_t port, unsigned count)
{
    for (unsigned index = 0; index < count; ++index)
    {
        auto client = std::make_unique<CLoadClient>("load" + std::to_string(index));
        if (!client->Connect(host, port))
            std::fprintf(stderr, "vorn-load: client %u could not connect\n", index);
        m_Clients.push_back(std::move(client));
    }
}

void CLoadSwarm::Run(int seconds)
{
    Clock::time_point start = Clock::now();
    Clock::time_point until = start + std::chrono::seconds(seconds);
    unsigned ticks = 0;
    while (Clock::now() < until)
    {
        for (auto& client : m_Clients)
            client->Update();
        if (Clock::now() >= start + std::chrono::seconds(ticks))
        {
            for (auto& client : m_Clients)
                client->Tick(ticks);
            ++ticks;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CLoadSwarm::tReport CLoadSwarm::GetReport() const
{
    tReport report;
    report.m_Clients = m_Clients.size();
    for (const auto& client : m_Clients)
    {
        report.m_Admitted += client->IsAdmitted();
        report.m_Refused += !client->IsAdmitted() && client->WasDisconnected();
        report.m_Dropped += client->IsAdmitted() && client->WasDisconnected();
        report.m_Sent += client->GetClient().GetPacketsSent();
        report.m_Received += client->GetClient().GetPacketsReceived();
    }
    return report;
}

void CLoadSwarm::Leave()
{
    for (auto& client : m_Clients)
        client->Leave();
}
} // namespace Zenthic3D
