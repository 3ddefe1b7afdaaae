// vorn-load HOST PORT COUNT SECONDS: COUNT game clients join, send ready, then chat and raise a network
// event once a second for SECONDS; prints how many were admitted and dropped and the packets exchanged.
#include "CLoadClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Clients = std::vector<std::unique_ptr<CLoadClient>>;

Clients ConnectAll(const char* host, uint16_t port, unsigned count)
{
    Clients clients;
    for (unsigned index = 0; index < count; ++index)
    {
        auto client = std::make_unique<CLoadClient>("load" + std::to_string(index));
        if (!client->Connect(host, port))
            std::fprintf(stderr, "vorn-load: client %u could not connect\n", index);
        clients.push_back(std::move(client));
    }
    return clients;
}

// Services every client until `until`, ticking each whole second since `start`.
void Run(Clients& clients, Clock::time_point start, Clock::time_point until)
{
    unsigned ticks = 0;
    while (Clock::now() < until)
    {
        for (auto& client : clients)
            client->Update();
        if (Clock::now() >= start + std::chrono::seconds(ticks))
        {
            for (auto& client : clients)
                client->Tick(ticks);
            ++ticks;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Report(const Clients& clients)
{
    unsigned admitted = 0;
    unsigned refused = 0;
    unsigned dropped = 0;
    uint64_t sent = 0;
    uint64_t received = 0;
    for (const auto& client : clients)
    {
        admitted += client->IsAdmitted();
        refused += !client->IsAdmitted() && client->WasDisconnected();
        dropped += client->IsAdmitted() && client->WasDisconnected();
        sent += client->GetClient().GetPacketsSent();
        received += client->GetClient().GetPacketsReceived();
    }
    std::printf("clients %zu admitted %u refused %u dropped %u sent %llu received %llu\n", clients.size(),
                admitted, refused, dropped, static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(received));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: vorn-load HOST PORT COUNT SECONDS\n");
        return 2;
    }
    auto port = static_cast<uint16_t>(std::atoi(argv[2]));
    auto count = static_cast<unsigned>(std::atoi(argv[3]));
    auto seconds = std::atoi(argv[4]);
    Clients clients = ConnectAll(argv[1], port, count);
    Clock::time_point start = Clock::now();
    Run(clients, start, start + std::chrono::seconds(seconds));
    Report(clients);
    for (auto& client : clients)
        client->Leave();
    return 0;
}
