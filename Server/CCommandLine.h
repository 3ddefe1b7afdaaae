// Command-line options, collected before server.xml is read and applied after it.
#pragma once

#include <cstdint>
#include <string>

namespace Zenthic3D
{
class CBaseServer;

struct tOverride
{
    bool m_bGiven = false;
    int32_t m_Value = 0;
};

class CCommandLine
{
public:
    // Every argument is examined, the program name included; unknown ones are ignored.
    void Parse(int argc, const char* const* argv);
    // Port, HTTP port, remote-console port, player limit, bind address, then multithreading.
    void ApplyOverrides(CBaseServer& server) const;

    std::string m_ConfigPath = "server.xml";
    bool m_bDumpDoc = false;
    bool m_bNoInput = false;
    bool m_bMultithreadedGiven = false;
    bool m_bMultithreaded = false;
    tOverride m_Port;
    tOverride m_HTTPPort;
    tOverride m_RConPort;
    tOverride m_MaxPlayers;
    bool m_bBindIPGiven = false;
    std::string m_BindIP;
};
} // namespace Zenthic3D
