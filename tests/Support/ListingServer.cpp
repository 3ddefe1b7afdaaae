#include "ListingServer.h"

#include "TestText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A frame as a server sends it: final, unmasked.
std::string Frame(uint8_t opcode, const std::string& data)
{
    std::string frame(1, static_cast<char>(0x80 | opcode));
    if (data.size() < 126)
        frame += static_cast<char>(data.size());
    else if (data.size() < 65536)
    {
        frame += static_cast<char>(126);
        frame += static_cast<char>(data.size() >> 8);
        frame += static_cast<char>(data.size() & 0xFF);
    }
    else
    {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<uint64_t>(data.size()) >> shift) & 0xFF);
    }
    return frame + data;
}

void WriteAll(int socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        ssize_t written = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        sent += static_cast<size_t>(written);
    }
}
} // namespace

ListingServer::ListingServer(Mode mode) : m_Mode(mode)
{
    m_Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_Listener < 0 || bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_Listener, 16) != 0 ||
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(m_WakePipe) != 0)
        throw std::runtime_error("the test listing cannot listen");
    m_Port = ntohs(address.sin_port);
    fcntl(m_WakePipe[0], F_SETFL, O_NONBLOCK);
    m_Thread = std::thread(&ListingServer::Run, this);
}

ListingServer::~ListingServer()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    Wake();
    m_Thread.join();
    for (tConnection& connection : m_Connections)
        close(connection.m_Socket);
    close(m_Listener);
    close(m_WakePipe[0]);
    close(m_WakePipe[1]);
}

void ListingServer::SetMode(Mode mode)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Mode = mode;
}

size_t ListingServer::GetAccepted() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Accepted;
}

size_t ListingServer::GetHandshakes() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Handshakes;
}

std::vector<ListingServer::tRequest> ListingServer::GetRequests() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
}

std::vector<std::string> ListingServer::GetFrames() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Frames;
}

bool ListingServer::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, condition);
}

bool ListingServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    return WaitUntil([&] { return m_Requests.size() >= count; }, timeout);
}

bool ListingServer::WaitForFrames(size_t count, std::chrono::milliseconds timeout) const
{
    return WaitUntil([&] { return m_Frames.size() >= count; }, timeout);
}

bool ListingServer::WaitForHandshakes(size_t count, std::chrono::milliseconds timeout) const
{
    return WaitUntil([&] { return m_Handshakes >= count; }, timeout);
}

void ListingServer::Send(const std::string& data)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Outgoing.push_back(data);
    }
    Wake();
}

void ListingServer::CloseConnections()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bCloseRequested = true;
    }
    Wake();
}

std::string ListingServer::VarInt(uint32_t value)
{
    std::string bytes;
    do
    {
        uint8_t group = value & 0x7F;
        value >>= 7;
        bytes += static_cast<char>(value ? (group | 0x80) : group);
    } while (value);
    return bytes;
}

std::string ListingServer::String(const std::string& text)
{
    return VarInt(static_cast<uint32_t>(text.size())) + text;
}

void ListingServer::Wake() const
{
    char byte = 0;
    ssize_t ignored = write(m_WakePipe[1], &byte, 1);
    (void)ignored;
}

void ListingServer::Run()
{
    for (;;)
    {
        std::vector<std::string> outgoing;
        bool closeRequested;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_bStop)
                return;
            outgoing.swap(m_Outgoing);
            closeRequested = m_bCloseRequested;
            m_bCloseRequested = false;
        }
        for (tConnection& connection : m_Connections)
        {
            if (!connection.m_bHandshaken)
                continue;
            for (const std::string& data : outgoing)
                WriteAll(connection.m_Socket, Frame(0x2, data));
            if (closeRequested)
            {
                WriteAll(connection.m_Socket, Frame(0x8, std::string("\x03\xe8", 2)));
                Drop(connection);
            }
        }
        m_Connections.erase(std::remove_if(m_Connections.begin(), m_Connections.end(),
                                           [](const tConnection& connection)
                                           { return connection.m_Socket < 0; }),
                            m_Connections.end());

        std::vector<pollfd> watched = {{m_WakePipe[0], POLLIN, 0}, {m_Listener, POLLIN, 0}};
        for (const tConnection& connection : m_Connections)
            watched.push_back({connection.m_Socket, POLLIN, 0});
        if (poll(watched.data(), watched.size(), 1000) < 0)
            continue;
        if (watched[0].revents)
        {
            char drain[64];
            while (read(m_WakePipe[0], drain, sizeof(drain)) > 0)
            {
            }
        }
        if (watched[1].revents & POLLIN)
            Accept();
        for (size_t index = 2; index < watched.size(); ++index)
        {
            if (watched[index].revents && !Receive(m_Connections[index - 2]))
                Drop(m_Connections[index - 2]);
        }
    }
}

void ListingServer::Accept()
{
    int socket = accept(m_Listener, nullptr, nullptr);
    if (socket < 0)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    tConnection connection;
    connection.m_Socket = socket;
    connection.m_Mode = m_Mode;
    m_Connections.push_back(connection);
    ++m_Accepted;
    m_Changed.notify_all();
}

void ListingServer::Drop(tConnection& connection)
{
    if (connection.m_Socket < 0)
        return;
    close(connection.m_Socket);
    connection.m_Socket = -1;
}

bool ListingServer::Receive(tConnection& connection)
{
    char buffer[4096];
    ssize_t received = recv(connection.m_Socket, buffer, sizeof(buffer), 0);
    if (received <= 0)
        return false;
    connection.m_Input.append(buffer, static_cast<size_t>(received));
    if (!connection.m_bAnswered && !ReadRequest(connection))
        return false;
    return !connection.m_bHandshaken || ReadFrames(connection);
}

bool ListingServer::ReadRequest(tConnection& connection)
{
    size_t end = connection.m_Input.find("\r\n\r\n");
    if (end == std::string::npos)
        return true;
    std::string head = connection.m_Input.substr(0, end + 2);
    connection.m_Input.erase(0, end + 4);
    tRequest request;
    size_t lineEnd = head.find("\r\n");
    request.m_RequestLine = head.substr(0, lineEnd);
    for (size_t at = lineEnd + 2; at < head.size();)
    {
        size_t next = head.find("\r\n", at);
        std::string line = head.substr(at, next - at);
        at = next + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        request.m_Headers[name] = Trim(line.substr(colon + 1));
    }
    connection.m_bAnswered = true;
    std::string key = request.m_Headers["sec-websocket-key"];
    std::string protocol = request.m_Headers["sec-websocket-protocol"];
    protocol = Trim(protocol.substr(0, protocol.find(',')));
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back(std::move(request));
        m_Changed.notify_all();
    }
    switch (connection.m_Mode)
    {
    case Mode::CloseBeforeAnswer:
        return false;
    case Mode::Silent:
        return true;
    case Mode::Garbage:
    {
        static const char GARBAGE[] = "\x16\x03\x01 no handshake here\r\n\r\n";
        WriteAll(connection.m_Socket, std::string(GARBAGE, sizeof(GARBAGE) - 1));
        return true;
    }
    case Mode::Answer:
    case Mode::CloseAfterHandshake:
        break;
    }
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " +
                         WebSocketAccept(key) + "\r\n";
    if (!protocol.empty())
        answer += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
    WriteAll(connection.m_Socket, answer + "\r\n");
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Handshakes;
        m_Changed.notify_all();
    }
    if (connection.m_Mode == Mode::CloseAfterHandshake)
        return false;
    connection.m_bHandshaken = true;
    return true;
}

bool ListingServer::ReadFrames(tConnection& connection)
{
    std::string& input = connection.m_Input;
    for (;;)
    {
        if (input.size() < 2)
            return true;
        auto byte = [&](size_t at) { return static_cast<uint8_t>(input[at]); };
        bool final = byte(0) & 0x80;
        uint8_t opcode = byte(0) & 0x0F;
        bool masked = byte(1) & 0x80;
        uint64_t length = byte(1) & 0x7F;
        size_t at = 2;
        if (length >= 126)
        {
            size_t size = length == 126 ? 2 : 8;
            if (input.size() < at + size)
                return true;
            length = 0;
            for (size_t i = 0; i < size; ++i)
                length = (length << 8) | byte(at + i);
            at += size;
        }
        // A client masks every frame it sends.
        if (!masked || length > (1u << 24))
            return false;
        if (input.size() < at + 4 + length)
            return true;
        std::string data = input.substr(at + 4, static_cast<size_t>(length));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(data[i] ^ input[at + i % 4]);
        input.erase(0, at + 4 + static_cast<size_t>(length));
        switch (opcode)
        {
        case 0x0:
        case 0x1:
        case 0x2:
            if (opcode != 0x0)
            {
                connection.m_MessageOpcode = opcode;
                connection.m_Message.clear();
            }
            connection.m_Message += data;
            if (final && connection.m_MessageOpcode == 0x2)
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Frames.push_back(connection.m_Message);
                m_Changed.notify_all();
            }
            break;
        case 0x8:
            WriteAll(connection.m_Socket, Frame(0x8, data.substr(0, 2)));
            return false;
        case 0x9:
            WriteAll(connection.m_Socket, Frame(0xA, data));
            break;
        default:
            break;
        }
    }
}
