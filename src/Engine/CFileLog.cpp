#include <Engine/CFileLog.h>

#include <Engine/CTextWriter.h>
#include <Engine/Version.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/utsname.h>

namespace Zenthic3D
{
namespace
{
const char DEFAULT_TIMESTAMP_FORMAT[] = "%d/%m/%Y - %X";
const char DASHES[] = "------------------------------------------------------------";
const char* const TYPE_PREFIXES[] = {
    "", "[VERBOSE] ", "[DEBUG]   ", "[INFO]    ", "[WARN]    ", "[ERROR]   ", "[CRITICAL]",
};
} // namespace

CFileLog::CFileLog()
{
    SetTimestampFormat(nullptr);
}

CFileLog::~CFileLog()
{
    if (!m_pStream)
        return;
    Print("%s", DASHES);
    Print("%s", "---------------------- Logging Ended -----------------------");
    Print("%s", DASHES);
}

void CFileLog::SetTimestampFormat(const char* format)
{
    if (!format || !*format)
        format = DEFAULT_TIMESTAMP_FORMAT;
    snprintf(m_szTimestampFormat, sizeof(m_szTimestampFormat), "%s", format);
}

void CFileLog::Open(Stream* stream)
{
    m_pStream = stream;
    utsname system;
    if (uname(&system) != 0)
        memset(&system, 0, sizeof(system));
    Print("%s", DASHES);
    Print("%s", "--------------------- Logging Started ----------------------");
    Print("%s", DASHES);
    Print("Zenthic %d.%d.%d", ZENTHIC_VERSION_MAJOR, ZENTHIC_VERSION_MINOR, ZENTHIC_VERSION_PATCH);
    Print("Platform: %s", "Linux");
    Print("%s %s", system.sysname, system.machine);
    Print("%s", DASHES);
}

void CFileLog::WriteToLog(eLogType type, const char* text)
{
    if (!m_pStream)
        return;
    // One write per line keeps lines from different threads whole.
    std::string line;
    if (m_szTimestampFormat[0])
    {
        char stamp[512];
        time_t now = time(nullptr);
        tm local;
        localtime_r(&now, &local);
        size_t length = strftime(stamp, sizeof(stamp), m_szTimestampFormat, &local);
        line += '<';
        line.append(stamp, length);
        line += "> ";
    }
    if (type > LOG_PLAIN && type <= LOG_CRITICAL)
        line += TYPE_PREFIXES[type];
    line += text;
    line += "\r\n";
    CTextWriter(m_pStream.Get()).Write(line.data(), line.size());
    m_pStream->Flush();
}

void CFileLog::Print(const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    WriteToLog(LOG_PLAIN, buffer);
}
} // namespace Zenthic3D
