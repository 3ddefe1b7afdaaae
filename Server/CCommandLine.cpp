#include <Server/CCommandLine.h>

#include <Server/CBaseServer.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Zenthic3D
{
namespace
{
void SetNumber(tOverride& option, const char* text)
{
    option.m_bGiven = true;
    option.m_Value = static_cast<int32_t>(strtol(text, nullptr, 10));
}
} // namespace

void CCommandLine::Parse(int argc, const char* const* argv)
{
    for (int index = 0; index < argc; ++index)
    {
        const char* option = argv[index];
        // An option with a value takes the next argument, whatever it is.
        const char* value = index + 1 < argc ? argv[index + 1] : nullptr;
        bool consumed = true;
        if (value && strcasecmp(option, "-config") == 0)
            m_ConfigPath = value;
        else if (value && strcasecmp(option, "-port") == 0)
            SetNumber(m_Port, value);
        else if (value && strcasecmp(option, "-httpport") == 0)
            SetNumber(m_HTTPPort, value);
        else if (value && strcasecmp(option, "-rconport") == 0)
            SetNumber(m_RConPort, value);
        else if (value && strcasecmp(option, "-maxplayers") == 0)
            SetNumber(m_MaxPlayers, value);
        else if (value && strcasecmp(option, "-bindip") == 0)
        {
            m_bBindIPGiven = true;
            m_BindIP.assign(value, strnlen(value, MAX_SETTING_TEXT));
        }
        else
        {
            consumed = false;
            if (strcasecmp(option, "-dumpdoc") == 0)
                m_bDumpDoc = true;
            else if (strcasecmp(option, "-noinput") == 0)
                m_bNoInput = true;
            else if (strcasecmp(option, "-multithreaded") == 0)
                m_bMultithreadedGiven = m_bMultithreaded = true;
            else if (strcasecmp(option, "-disablemultithreaded") == 0)
            {
                m_bMultithreadedGiven = true;
                m_bMultithreaded = false;
            }
        }
        if (consumed)
            ++index;
    }
}

void CCommandLine::ApplyOverrides(CBaseServer& server) const
{
    CServerSettings& settings = server.GetSettings();
    if (m_Port.m_bGiven)
        settings.m_Port = static_cast<uint16_t>(m_Port.m_Value);
    if (m_HTTPPort.m_bGiven)
        settings.m_HTTPPort = static_cast<uint16_t>(m_HTTPPort.m_Value);
    if (m_RConPort.m_bGiven)
        settings.m_RConPort = static_cast<uint16_t>(m_RConPort.m_Value);
    if (m_MaxPlayers.m_bGiven)
        settings.m_MaxPlayers = m_MaxPlayers.m_Value;
    if (m_bBindIPGiven)
        settings.m_BindIP = m_BindIP;
    if (m_bMultithreadedGiven)
        settings.m_bMultithreaded = m_bMultithreaded;
}
} // namespace Zenthic3D
