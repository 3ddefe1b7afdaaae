// Output channel for command replies; the remote console substitutes its own to capture them.
#pragma once

#include <Engine/LogType.h>

namespace Zenthic3D
{
class Logger
{
public:
    virtual ~Logger() = default;
    // The base forwards to the global context.
    virtual void Log(eLogType type, const char* text);
    void LogFormatted(eLogType type, const char* format, ...) __attribute__((format(printf, 3, 4)));
};
} // namespace Zenthic3D
