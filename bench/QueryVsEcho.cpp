// Query replies per second from the game transport with the query handler against a bare UDP echo
// server on the same machine: one client sends a full information request and sends the next as soon
// as the answer arrives; both servers poll on the main thread. Prints both rates and their ratio.
#include <Multiplayer/CQuerySnapshot.h>
#include <Multiplayer/CRampartGameProtocolHandler.h>
#include <Network/CENetSystem.h>
#include <Network/CNetEvents.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Zenthic3D;

namespace
{
constexpr double SECONDS_PER_ROUND = 1.5;
constexpr int ROUNDS = 2;
constexpr double BUDGET = 0.5;
constexpr int PLAYERS = 32;
constexpr int RULES = 8;
// Every information field, the reserved byte, indexes and names with the extra byte, the rules.
const uint8_t REQUEST[] = {0xFF, 0xFF, 'R', 'G', 'P', 0, 1, 1, 0x0F, 0x7F, 0, 0x43, 0};

class CQueryEvents : public CNetEvents
{
public:
    void DisconnectEvent(void*, uint32_t) override {}
    void LocalDisconnectEvent(uint32_t) override {}
    void ConnectEvent(void*) override {}
    void PacketEvent(void*, size_t, const void*) override {}
    bool ReceiveDatagram(CNetSocket* socket) override { return m_Handler.ReceiveDatagram(socket); }

    CRampartGameProtocolHandler m_Handler;
};

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

uint16_t LocalPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

int BoundSocket()
{
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Loopback(0);
    bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    return udp;
}

struct tRate
{
    uint64_t m_Answers = 0;
    double m_fSeconds = 0.0;
    size_t m_ReplyLength = 0;

    double PerSecond() const { return m_fSeconds > 0.0 ? m_Answers / m_fSeconds : 0.0; }
};

// One request in flight at a time; a lost answer costs the receive time-out.
void RunClient(uint16_t port, tRate& rate)
{
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server = Loopback(port);
    connect(udp, reinterpret_cast<sockaddr*>(&server), sizeof(server));
    timeval timeout{0, 100000};
    setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char answer[65536];
    auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{0.0};
    while (elapsed.count() < SECONDS_PER_ROUND)
    {
        send(udp, REQUEST, sizeof(REQUEST), 0);
        ssize_t length = recv(udp, answer, sizeof(answer), 0);
        if (length > 0)
        {
            ++rate.m_Answers;
            rate.m_ReplyLength = static_cast<size_t>(length);
        }
        elapsed = std::chrono::steady_clock::now() - start;
    }
    rate.m_fSeconds += elapsed.count();
    close(udp);
}

void Measure(uint16_t port, const std::function<void()>& serve, tRate& rate)
{
    std::atomic<bool> done{false};
    std::thread client(
        [&]
        {
            RunClient(port, rate);
            done = true;
        });
    while (!done)
        serve();
    client.join();
}

void FillSnapshot(CQuerySnapshot& snapshot)
{
    snapshot.SetGame(1);
    snapshot.SetGameName(CQuerySnapshot::GAME_NAME);
    snapshot.SetServerName("Benchmark server with a reasonably long name");
    snapshot.SetGameMode("Freeroam");
    snapshot.SetPlayerCount(PLAYERS);
    snapshot.SetPlayerLimit(64);
    snapshot.ClearPlayers();
    for (int i = 0; i < PLAYERS; ++i)
        snapshot.AddPlayer(static_cast<uint8_t>(i), ("Player_" + std::to_string(i)).c_str());
    snapshot.ClearRules();
    for (int i = 0; i < RULES; ++i)
        snapshot.AddRule(("rule" + std::to_string(i)).c_str(), "some value");
}
} // namespace

int main()
{
    enet_initialize();
    CQueryEvents events;
    events.m_Handler.UpdateSnapshot(FillSnapshot);
    // The rationing of replies stays on, so that its cost is measured, but above what one client draws.
    events.m_Handler.GetRateLimiter().SetRate(1e9, 1e9);
    CENetSystem transport;
    transport.SetEvents(&events);
    // ENet binds by port number: take one the system has just handed out.
    int probe = BoundSocket();
    uint16_t queryPort = LocalPort(probe);
    close(probe);
    if (!transport.StartHost("127.0.0.1", queryPort))
    {
        fprintf(stderr, "cannot host on port %u\n", queryPort);
        return 1;
    }

    int echo = BoundSocket();
    uint16_t echoPort = LocalPort(echo);
    auto serveEcho = [echo]
    {
        char buffer[2048];
        sockaddr_in sender{};
        socklen_t senderLength = sizeof(sender);
        ssize_t length = recvfrom(echo, buffer, sizeof(buffer), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (length > 0)
            sendto(echo, buffer, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&sender),
                   senderLength);
    };

    tRate query;
    tRate bare;
    for (int round = 0; round < ROUNDS; ++round)
    {
        Measure(
            queryPort, [&] { transport.Update(); }, query);
        Measure(echoPort, serveEcho, bare);
    }
    close(echo);

    double ratio = bare.PerSecond() > 0.0 ? query.PerSecond() / bare.PerSecond() : 0.0;
    printf("query replies: %.0f/s (%zu-byte replies)\n", query.PerSecond(), query.m_ReplyLength);
    printf("echo replies:  %.0f/s (%zu-byte replies)\n", bare.PerSecond(), bare.m_ReplyLength);
    printf("ratio query / echo: %.2f (budget %.1f)\n", ratio, BUDGET);
    return ratio >= BUDGET ? 0 : 1;
}
