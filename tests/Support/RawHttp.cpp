#include "RawHttp.h"

#include "TestText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The body of a chunked answer; what a truncated stream holds of it.
std::string Dechunk(const std::string& encoded)
{
    std::string body;
    size_t position = 0;
    for (;;)
    {
        size_t lineEnd = encoded.find("\r\n", position);
        if (lineEnd == std::string::npos)
            return body;
        size_t size = std::strtoul(encoded.substr(position, lineEnd - position).c_str(), nullptr, 16);
        if (size == 0)
            return body;
        position = lineEnd + 2;
        body += encoded.substr(position, size);
        position += size + 2;
        if (position >= encoded.size())
            return body;
    }
}
} // namespace

std::string RawHttpRequest(uint16_t port, const std::string& request, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string answer;
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        if (fd >= 0)
            close(fd);
        return answer;
    }
    size_t sent = 0;
    while (sent < request.size())
    {
        ssize_t count = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        // The server may answer and close before it has read everything; its answer still counts.
        if (count <= 0)
            break;
        sent += static_cast<size_t>(count);
    }
    for (;;)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd descriptor{fd, POLLIN, 0};
        int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[65536];
        ssize_t received = recv(fd, chunk, sizeof(chunk), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            break;
        answer.append(chunk, static_cast<size_t>(received));
    }
    close(fd);
    return answer;
}

std::string HttpResponse::GetHeader(const std::string& name) const
{
    std::string wanted = Lower(name);
    for (const auto& [headerName, value] : m_Headers)
    {
        if (Lower(headerName) == wanted)
            return value;
    }
    return "";
}

bool ParseHttpResponse(const std::string& raw, HttpResponse& out)
{
    out = HttpResponse{};
    size_t headerEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/", 0) != 0 || headerEnd == std::string::npos)
        return false;
    size_t statusEnd = raw.find("\r\n");
    size_t space = raw.find(' ');
    if (space == std::string::npos || space > statusEnd)
        return false;
    out.m_Status = std::atoi(raw.c_str() + space + 1);
    size_t position = statusEnd + 2;
    while (position < headerEnd + 2)
    {
        size_t lineEnd = raw.find("\r\n", position);
        std::string line = raw.substr(position, lineEnd - position);
        position = lineEnd + 2;
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            out.m_Headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    out.m_Body = raw.substr(headerEnd + 4);
    if (Lower(out.GetHeader("Transfer-Encoding")) == "chunked")
        out.m_Body = Dechunk(out.m_Body);
    return true;
}
