#include "LoopbackHttpServer.h"

#include "TestText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <list>

namespace
{
using Clock = std::chrono::steady_clock;

// Longest wait of the loop when nothing is scheduled; the wake pipe ends it early.
constexpr int IDLE_POLL_MS = 100;

const char* ReasonPhrase(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}
} // namespace

struct LoopbackHttpServer::Connection
{
    int m_Fd = -1;
    std::string m_Input;
    // The request's target once it has been read.
    std::string m_Target;
    bool m_bRead = false;
    bool m_bContinued = false;
    // Bytes due at a time, in order; the connection closes once they are all sent.
    std::list<std::pair<Clock::time_point, std::string>> m_Output;
    // Silent answers keep the connection open with nothing to send.
    bool m_bHold = false;
    bool m_bCloseNow = false;
};

std::string LoopbackHttpServer::Request::Header(const std::string& name) const
{
    for (const auto& header : m_Headers)
    {
        if (header.first == name)
            return header.second;
    }
    return "";
}

LoopbackHttpServer::LoopbackHttpServer()
{
    m_ListenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_ListenFd < 0 || bind(m_ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_ListenFd, 128) != 0 ||
        getsockname(m_ListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(m_WakeFds) != 0)
    {
        if (m_ListenFd >= 0)
            close(m_ListenFd);
        throw std::runtime_error("the loopback HTTP server cannot listen");
    }
    m_Port = ntohs(address.sin_port);
    SetNonBlocking(m_ListenFd);
    m_Thread = std::thread(&LoopbackHttpServer::Run, this);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
    }
    char wake = 0;
    (void)!write(m_WakeFds[1], &wake, 1);
    m_Thread.join();
    close(m_ListenFd);
    close(m_WakeFds[0]);
    close(m_WakeFds[1]);
}

std::string LoopbackHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + path;
}

void LoopbackHttpServer::SetAnswer(const std::string& path, Answer answer)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Answers[path] = std::move(answer);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::GetRequests() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

bool LoopbackHttpServer::WaitForRequests(size_t count, const std::string& target,
                                         std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(
        lock, timeout,
        [&]
        {
            return static_cast<size_t>(std::count_if(m_Requests.begin(), m_Requests.end(),
                                                     [&](const Request& request) {
                                                         return target.empty() || request.m_Target == target;
                                                     })) >= count;
        });
}

bool LoopbackHttpServer::WaitForOpenConnections(size_t count, const std::string& target,
                                                std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout,
                              [&]
                              {
                                  if (target.empty())
                                      return m_OpenConnections <= count;
                                  auto found = m_OpenByTarget.find(target);
                                  return found == m_OpenByTarget.end() || found->second <= count;
                              });
}

void LoopbackHttpServer::Run()
{
    std::list<Connection> connections;
    std::vector<pollfd> fds;
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_bStopping)
                break;
        }
        Clock::time_point now = Clock::now();
        int timeout = IDLE_POLL_MS;
        fds.assign({{m_WakeFds[0], POLLIN, 0}, {m_ListenFd, POLLIN, 0}});
        for (Connection& connection : connections)
        {
            short events = POLLIN;
            if (!connection.m_Output.empty())
            {
                auto due = connection.m_Output.front().first;
                if (due <= now)
                    events |= POLLOUT;
                else
                    timeout = std::min<int>(
                        timeout,
                        static_cast<int>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) +
                            1);
            }
            fds.push_back({connection.m_Fd, events, 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
        {
            for (int fd; (fd = accept(m_ListenFd, nullptr, nullptr)) >= 0;)
            {
                SetNonBlocking(fd);
                connections.emplace_back();
                connections.back().m_Fd = fd;
                std::lock_guard<std::mutex> lock(m_Mutex);
                ++m_OpenConnections;
            }
        }
        size_t index = 2;
        for (auto it = connections.begin(); it != connections.end(); ++index)
        {
            // Connections accepted in this pass have no entry yet.
            short revents = index < fds.size() ? fds[index].revents : 0;
            bool keep = true;
            if (revents & (POLLIN | POLLHUP | POLLERR))
                keep = Receive(*it);
            if (keep && (revents & POLLOUT))
                keep = Send(*it);
            if (keep && it->m_bCloseNow)
                keep = false;
            if (keep)
            {
                ++it;
                continue;
            }
            close(it->m_Fd);
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                --m_OpenConnections;
                if (it->m_bRead)
                    --m_OpenByTarget[it->m_Target];
                m_Changed.notify_all();
            }
            it = connections.erase(it);
        }
    }
    for (Connection& connection : connections)
        close(connection.m_Fd);
}

bool LoopbackHttpServer::Receive(Connection& connection)
{
    char buffer[4096];
    ssize_t received = recv(connection.m_Fd, buffer, sizeof(buffer), 0);
    if (received == 0)
        return false;
    if (received < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (connection.m_bRead)
        return true;
    connection.m_Input.append(buffer, static_cast<size_t>(received));
    size_t headerEnd = connection.m_Input.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return true;

    Request request;
    size_t lineEnd = connection.m_Input.find("\r\n");
    std::string line = connection.m_Input.substr(0, lineEnd);
    size_t space = line.find(' ');
    request.m_Method = line.substr(0, space);
    request.m_Target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    for (size_t at = lineEnd + 2; at < headerEnd;)
    {
        size_t end = connection.m_Input.find("\r\n", at);
        std::string header = connection.m_Input.substr(at, end - at);
        size_t colon = header.find(':');
        std::string value = colon == std::string::npos ? "" : header.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.m_Headers.emplace_back(Lower(header.substr(0, colon)), value);
        at = end + 2;
    }
    if (Lower(request.Header("expect")) == "100-continue" && !connection.m_bContinued)
    {
        connection.m_bContinued = true;
        const char continueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)!send(connection.m_Fd, continueLine, sizeof(continueLine) - 1, MSG_NOSIGNAL);
    }
    size_t bodyLength = request.Header("content-length").empty()
                            ? 0
                            : static_cast<size_t>(std::stoul(request.Header("content-length")));
    if (connection.m_Input.size() < headerEnd + 4 + bodyLength)
        return true;
    request.m_Body = connection.m_Input.substr(headerEnd + 4, bodyLength);
    connection.m_bRead = true;
    connection.m_Target = request.m_Target;
    PrepareAnswer(connection, request);
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_OpenByTarget[request.m_Target];
    m_Requests.push_back(std::move(request));
    m_Changed.notify_all();
    return true;
}

void LoopbackHttpServer::PrepareAnswer(Connection& connection, const Request& request)
{
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto found = m_Answers.find(request.m_Target);
        if (found == m_Answers.end())
        {
            answer.m_Status = 404;
            answer.m_Body = "not found";
        }
        else
            answer = found->second;
    }
    switch (answer.m_Behaviour)
    {
    case Behaviour::Silent:
        connection.m_bHold = true;
        return;
    case Behaviour::CloseEarly:
        connection.m_bCloseNow = true;
        return;
    case Behaviour::Redirect:
        answer.m_Status = 302;
        answer.m_Body.clear();
        break;
    default:
        break;
    }
    std::string head = "HTTP/1.1 " + std::to_string(answer.m_Status) + " " + ReasonPhrase(answer.m_Status) +
                       "\r\nContent-Length: " + std::to_string(answer.m_Body.size()) +
                       "\r\nConnection: close\r\n";
    if (answer.m_Behaviour == Behaviour::Redirect)
        head += "Location: " + answer.m_Location + "\r\n";
    head += "\r\n";
    Clock::time_point now = Clock::now();
    if (answer.m_Behaviour != Behaviour::Slow)
    {
        connection.m_Output.emplace_back(now, head + answer.m_Body);
        return;
    }
    connection.m_Output.emplace_back(now, head);
    size_t pieces = std::max<size_t>(answer.m_Pieces, 1);
    size_t pieceLength = (answer.m_Body.size() + pieces - 1) / pieces;
    Clock::time_point due = now;
    for (size_t at = 0; at < answer.m_Body.size(); at += pieceLength)
    {
        due += answer.m_Pause;
        connection.m_Output.emplace_back(due, answer.m_Body.substr(at, pieceLength));
    }
}

bool LoopbackHttpServer::Send(Connection& connection)
{
    Clock::time_point now = Clock::now();
    while (!connection.m_Output.empty() && connection.m_Output.front().first <= now)
    {
        std::string& bytes = connection.m_Output.front().second;
        ssize_t sent = send(connection.m_Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        bytes.erase(0, static_cast<size_t>(sent));
        if (!bytes.empty())
            return true;
        connection.m_Output.pop_front();
    }
    // Everything answered: the client sees the end of the body by the close as well as by its length.
    return !connection.m_Output.empty() || connection.m_bHold;
}
