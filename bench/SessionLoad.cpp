// 100 game clients join a server in this process on loopback, chat once a second and raise network
// events for 30 s. Prints whether all were admitted and none dropped, the server thread's CPU time per
// received packet, and its per-frame work time (p50, p99) against the 5 ms frame sleep.
#include <FreePort.h>
#include <Server/CGTAServer.h>

#include <loadtool/CLoadSwarm.h>

#include <Engine/CFunction.h>
#include <Engine/Context.h>
#include <Engine/ZenthicAssert.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;

namespace
{
constexpr unsigned CLIENTS = 100;
constexpr int SECONDS = 30;

// The server, counting what its dispatch receives.
class CCountingServer : public CGTAServer
{
public:
    void ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload) override
    {
        ++m_Packets;
        CGTAServer::ProcessPacket(sender, packetType, payload);
    }
    uint64_t m_Packets = 0;
};

// Accepts the clients' network events without logging each one as unhandled.
class CSilentHandler : public CFunction
{
public:
    bool Call(const CArgumentArray&, CReturnValue*) override { return true; }
};

double ThreadCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}
} // namespace

int main()
{
    g_bAsserts = false;
    enet_initialize();
    Context context;
    CCountingServer server;
    uint16_t port = FindFreeUdpPort();
    server.GetSettings().m_BindIP = "127.0.0.1";
    server.GetSettings().m_Port = port;
    server.GetSettings().m_MaxPlayers = 127;
    // Every load client connects from the same address.
    server.GetSettings().m_MaxConnectionsPerIP = static_cast<int32_t>(CENetSystem::MAX_PEERS);
    Strong<CSilentHandler> silent(new CSilentHandler());
    server.GetResourceMgr().GetNetworkHandlers().AddHandler("onLoadTick", silent.Get(), nullptr);
    if (!server.StartHost())
    {
        std::fprintf(stderr, "the server could not listen\n");
        return 1;
    }
    server.CreateConsole();
    server.InitialiseFrameTimer();

    std::atomic<bool> stop{false};
    std::atomic<bool> measuring{false};
    std::vector<double> frameSeconds;
    double serverCpu = 0;
    uint64_t packets = 0;
    std::thread serverThread(
        [&]
        {
            double cpuAtStart = 0;
            uint64_t packetsAtStart = 0;
            bool measured = false;
            while (!stop)
            {
                if (measuring && !measured && cpuAtStart == 0)
                {
                    cpuAtStart = ThreadCpuSeconds();
                    packetsAtStart = server.m_Packets;
                }
                if (!measuring && cpuAtStart != 0 && !measured)
                {
                    serverCpu = ThreadCpuSeconds() - cpuAtStart;
                    packets = server.m_Packets - packetsAtStart;
                    measured = true;
                }
                auto begin = std::chrono::steady_clock::now();
                server.RunFrame();
                std::chrono::duration<double> work = std::chrono::steady_clock::now() - begin;
                if (measuring)
                    frameSeconds.push_back(work.count());
                usleep(server.GetPlayerCount() ? 5000 : 50000);
            }
        });

    CLoadSwarm swarm;
    swarm.Connect("127.0.0.1", port, CLIENTS);
    measuring = true;
    swarm.Run(SECONDS);
    measuring = false;
    CLoadSwarm::tReport report = swarm.GetReport();
    // The clients leave while the server still answers them.
    swarm.Leave();
    stop = true;
    serverThread.join();
    std::fprintf(stderr, "clients %zu admitted %u refused %u dropped %u\n", report.m_Clients,
                 report.m_Admitted, report.m_Refused, report.m_Dropped);
    std::fprintf(stderr,
                 "server packets received in %d s: %llu, server thread CPU %.3f s: %.2f us per packet\n",
                 SECONDS, static_cast<unsigned long long>(packets), serverCpu,
                 packets ? serverCpu / static_cast<double>(packets) * 1e6 : 0.0);
    double p50 = Percentile(frameSeconds, 0.5) * 1e3, p99 = Percentile(frameSeconds, 0.99) * 1e3;
    std::fprintf(stderr,
                 "frame work p50 %.3f ms (%.3f of the 5 ms sleep), p99 %.3f ms (%.3f of it), %zu frames\n",
                 p50, p50 / 5.0, p99, p99 / 5.0, frameSeconds.size());
    bool allJoined = report.m_Admitted == CLIENTS && report.m_Dropped == 0;
    return allJoined ? 0 : 1;
}
