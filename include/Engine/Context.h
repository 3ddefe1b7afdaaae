// The engine's root object: one per process, created first and destroyed last. Owns the log, the
// virtual file system and the HTTP user agent; GGlobal lets any code log without being handed it.
#pragma once

#include <Engine/CFileLog.h>
#include <Engine/LogType.h>

#include <exception>
#include <memory>
#include <string>

namespace Zenthic3D
{
class CFileSystem;

class Context
{
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void LogMessage(eLogType type, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LogMessageV(eLogType type, const char* format, va_list arguments);

    void AddUserAgent(const char* text);
    const std::string& GetUserAgent() const { return m_UserAgent; }

    CFileSystem* GetFileSystem() const { return m_pFileSystem.get(); }
    CFileLog& GetLog() { return m_Log; }

    // The report for an exception that reached the entry.
    static std::string ShowExceptionMessage(const std::exception& exception);

private:
    bool m_bInitialised = false;
    std::unique_ptr<CFileSystem> m_pFileSystem;
    std::string m_UserAgent;
    CFileLog m_Log;
};

// The process-wide context, published by its constructor.
class GGlobal
{
public:
    static Context* m_pContext;
};

// Logs through the global context; with no context the text goes to the console only.
void GLogMessage(eLogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
} // namespace Zenthic3D
