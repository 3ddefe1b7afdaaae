// Many load clients run together: they join, then chat and raise a network event once a second.
#pragma once

#include <loadtool/CLoadClient.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenthic3D
{
class CLoadSwarm
{
public:
    struct tReport
    {
        size_t m_Clients = 0;
        unsigned m_Admitted = 0;
        // Refused before admission.
        unsigned m_Refused = 0;
        // Disconnected by the server after admission.
        unsigned m_Dropped = 0;
        uint64_t m_Sent = 0;
        uint64_t m_Received = 0;
    };

    // Connects `count` clients one after another; those that cannot connect are reported on stderr.
    void Connect(const std::string& host, uint16_t port, unsigned count);
    // Services every client for `seconds`, ticking each whole second.
    void Run(int seconds);
    tReport GetReport() const;
    void Leave();

private:
    std::vector<std::unique_ptr<CLoadClient>> m_Clients;
};
} // namespace Zenthic3D
