#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

ServerProcess::ServerProcess()
{
    char folder[] = "/tmp/vornserver-test-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("mkdtemp failed");
    m_Folder = folder;
    fs::copy_file(VORN_SERVER_PATH, m_Folder + "/VornServer");
}

ServerProcess::~ServerProcess()
{
    if (m_Pid > 0)
    {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
    }
    if (m_OutputFd >= 0)
        close(m_OutputFd);
    if (m_InputFd >= 0)
        close(m_InputFd);
    std::error_code ignored;
    fs::remove_all(m_Folder, ignored);
}

void ServerProcess::WriteFile(const std::string& relativePath, const std::string& contents) const
{
    fs::path path = fs::path(m_Folder) / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

void ServerProcess::WriteScriptResource(const std::string& name, const std::string& file,
                                        const std::string& language, const std::string& script) const
{
    WriteFile("resources/" + name + "/meta.xml",
              "<meta><script src=\"" + file + "\" type=\"server\" language=\"" + language + "\"/></meta>");
    WriteFile("resources/" + name + "/" + file, script);
}

void ServerProcess::StartWith(const std::string& resources, const std::string& settings)
{
    WriteFile("server.xml", "<server>\n<port>" + std::to_string(FindFreeUdpPort()) + "</port>\n" + settings +
                                "<resources>\n" + resources + "</resources>\n</server>\n");
    Start();
    ASSERT_TRUE(WaitForOutput("Server is now listening on port")) << GetOutput();
}

std::string ServerProcess::ReadFile(const std::string& relativePath) const
{
    std::ifstream file(fs::path(m_Folder) / relativePath, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void ServerProcess::Start(const std::vector<std::string>& arguments, bool closedInput)
{
    int output[2], input[2];
    if (pipe(output) != 0 || pipe(input) != 0)
        throw std::runtime_error("pipe failed");
    m_Pid = fork();
    if (m_Pid == 0)
    {
        if (chdir(m_WorkingDirectory.empty() ? m_Folder.c_str() : m_WorkingDirectory.c_str()) != 0)
            _exit(127);
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        close(output[0]);
        close(output[1]);
        close(input[0]);
        close(input[1]);
        std::string program = m_Folder + "/VornServer";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        std::string httpPort = std::to_string(m_HttpPort);
        bool namesHttpPort = false;
        for (const std::string& argument : arguments)
            namesHttpPort = namesHttpPort || strcasecmp(argument.c_str(), "-httpport") == 0;
        if (!namesHttpPort)
        {
            argv.push_back(const_cast<char*>("-httpport"));
            argv.push_back(const_cast<char*>(httpPort.c_str()));
        }
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(output[1]);
    close(input[0]);
    m_OutputFd = output[0];
    m_InputFd = input[1];
    if (closedInput)
    {
        close(m_InputFd);
        m_InputFd = -1;
    }
}

void ServerProcess::ReadAvailable(int timeoutMilliseconds)
{
    if (m_OutputFd < 0)
        return;
    pollfd descriptor{m_OutputFd, POLLIN, 0};
    if (poll(&descriptor, 1, timeoutMilliseconds) <= 0)
        return;
    char buffer[4096];
    ssize_t count = read(m_OutputFd, buffer, sizeof(buffer));
    if (count > 0)
        m_Output.append(buffer, static_cast<size_t>(count));
    else
    {
        close(m_OutputFd);
        m_OutputFd = -1;
    }
}

bool ServerProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_Output.find(text) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() >= deadline || m_OutputFd < 0)
            return m_Output.find(text) != std::string::npos;
        ReadAvailable(50);
    }
    return true;
}

void ServerProcess::WriteInput(const std::string& text) const
{
    ASSERT_GE(m_InputFd, 0) << "standard input is closed";
    ASSERT_EQ(write(m_InputFd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void ServerProcess::Interrupt(int signalNumber) const
{
    kill(m_Pid, signalNumber);
}

int ServerProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        ReadAvailable(20);
        int status;
        pid_t done = waitpid(m_Pid, &status, WNOHANG);
        if (done == m_Pid)
        {
            m_Pid = -1;
            while (m_OutputFd >= 0)
                ReadAvailable(100);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
            return -1;
        }
    }
}
