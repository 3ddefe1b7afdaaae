#include <Engine/Context.h>
#include <Engine/Logger.h>

#include <cstdarg>
#include <cstdio>

namespace Zenthic3D
{
void Logger::Log(eLogType type, const char* text)
{
    GLogMessage(type, "%s", text);
}

void Logger::LogFormatted(eLogType type, const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    Log(type, buffer);
}
} // namespace Zenthic3D
