// The log file "ServerLog.log": timestamped lines with a type prefix, start and end banners.
#pragma once

#include <Engine/LogType.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <cstdarg>

namespace Zenthic3D
{
class CFileLog
{
public:
    CFileLog();
    ~CFileLog();

    // Keeps a reference to the stream (positioned where lines are appended) and prints the start banner.
    void Open(Stream* stream);
    bool IsOpen() const { return static_cast<bool>(m_pStream); }
    // An empty format keeps the default.
    void SetTimestampFormat(const char* format);
    const char* GetTimestampFormat() const { return m_szTimestampFormat; }

    void WriteToLog(eLogType type, const char* text);
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void PrintBanner(const char* title);

    char m_szTimestampFormat[64];
    Strong<Stream> m_pStream;
};
} // namespace Zenthic3D
