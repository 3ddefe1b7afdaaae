// Runs the real server binary in a folder of its own and reads what it prints.
#pragma once

#include "FreePort.h"

#include <chrono>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

class ServerProcess
{
public:
    // A fresh temporary folder holding a copy of the server executable.
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& GetFolder() const { return m_Folder; }
    void WriteFile(const std::string& relativePath, const std::string& contents) const;
    // A resource of one server script, `file` in `language`, holding `script`.
    void WriteScriptResource(const std::string& name, const std::string& file, const std::string& language,
                             const std::string& script) const;
    // Writes a server.xml on a free game port with `settings` and the `resources` list, starts the server
    // and waits until it listens.
    void StartWith(const std::string& resources, const std::string& settings = "");
    std::string ReadFile(const std::string& relativePath) const;

    // Where the server is started from; its own folder unless this names another.
    void SetWorkingDirectory(const std::string& folder) { m_WorkingDirectory = folder; }
    // The HTTP port the server is started with, free when the process was made: servers of tests that
    // run side by side must not all serve client files on the default port.
    uint16_t GetHttpPort() const { return m_HttpPort; }
    // Starts the server in its folder; standard input is an open pipe unless `closedInput`. Unless the
    // arguments name an HTTP port, "-httpport GetHttpPort()" goes before them.
    void Start(const std::vector<std::string>& arguments = {}, bool closedInput = false);
    // Collects output until `text` appears (true) or the time runs out (false).
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // SIGINT by default; SIGTERM is how service managers stop a server.
    void Interrupt(int signalNumber = SIGINT) const;
    // Types text at the server's console.
    void WriteInput(const std::string& text) const;
    // Exit status, or -1 when the process did not end in time (it is then killed).
    int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    const std::string& GetOutput() const { return m_Output; }

private:
    void ReadAvailable(int timeoutMilliseconds);

    std::string m_Folder;
    std::string m_WorkingDirectory;
    uint16_t m_HttpPort = FindFreeTcpPort();
    pid_t m_Pid = -1;
    int m_OutputFd = -1;
    int m_InputFd = -1;
    std::string m_Output;
};
