// vorn-load HOST PORT COUNT SECONDS: COUNT game clients join, send ready, then chat and raise a network
// event once a second for SECONDS; prints how many were admitted and dropped and the packets exchanged.
#include <loadtool/CLoadSwarm.h>

#include <cstdio>
#include <cstdlib>

using namespace Zenthic3D;

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: vorn-load HOST PORT COUNT SECONDS\n");
        return 2;
    }
    CLoadSwarm swarm;
    swarm.Connect(argv[1], static_cast<uint16_t>(std::atoi(argv[2])),
                  static_cast<unsigned>(std::atoi(argv[3])));
    swarm.Run(std::atoi(argv[4]));
    CLoadSwarm::tReport report = swarm.GetReport();
    std::printf("clients %zu admitted %u refused %u dropped %u sent %llu received %llu\n", report.m_Clients,
                report.m_Admitted, report.m_Refused, report.m_Dropped,
                static_cast<unsigned long long>(report.m_Sent),
                static_cast<unsigned long long>(report.m_Received));
    swarm.Leave();
    return 0;
}
