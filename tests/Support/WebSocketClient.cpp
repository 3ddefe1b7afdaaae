#include "WebSocketClient.h"

#include "TestText.h"

#include <openssl/evp.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Nothing a test exchanges comes near this; a larger length is a broken frame, not a reason to allocate.
const uint64_t MAX_PAYLOAD = 256u << 20;

int RemainingMilliseconds(std::chrono::steady_clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::mt19937& Random()
{
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}
} // namespace

WebSocketClient::~WebSocketClient()
{
    CloseSocket();
}

std::string WebSocketClient::AcceptValue(const std::string& key)
{
    return WebSocketAccept(key);
}

bool WebSocketClient::Fail(const std::string& error)
{
    m_Error = error;
    return false;
}

void WebSocketClient::CloseSocket()
{
    if (m_Socket >= 0)
        close(m_Socket);
    m_Socket = -1;
}

bool WebSocketClient::Connect(uint16_t port, const std::string& path, const std::string& subProtocol,
                              const std::string& extraHeaders, std::chrono::milliseconds timeout)
{
    CloseSocket();
    m_Buffer.clear();
    m_ResponseHeaders.clear();
    m_PeerClosed = false;
    auto deadline = Clock::now() + timeout;

    m_Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (m_Socket < 0 || connect(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        std::string reason = std::strerror(errno);
        CloseSocket();
        return Fail("connect to port " + std::to_string(port) + ": " + reason);
    }
    int on = 1;
    setsockopt(m_Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));

    std::string nonce(16, '\0');
    for (char& byte : nonce)
        byte = static_cast<char>(Random()());
    std::string key = Base64(nonce);
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\n";
    if (!subProtocol.empty())
        request += "Sec-WebSocket-Protocol: " + subProtocol + "\r\n";
    request += extraHeaders + "\r\n";
    if (!SendRaw(request))
        return false;

    size_t end;
    while ((end = m_Buffer.find("\r\n\r\n")) == std::string::npos)
    {
        if (!Fill(m_Buffer.size() + 1, deadline))
        {
            CloseSocket();
            return Fail("no complete handshake answer: " + m_Error + "; got: " + m_Buffer);
        }
    }
    m_ResponseHeaders = m_Buffer.substr(0, end + 2);
    m_Buffer.erase(0, end + 4);

    bool switching = m_ResponseHeaders.rfind("HTTP/1.1 101", 0) == 0;
    std::string chosen = GetResponseHeader("Sec-WebSocket-Protocol");
    std::string error;
    if (!switching)
        error = "the handshake was not accepted: " + m_ResponseHeaders;
    else if (GetResponseHeader("Sec-WebSocket-Accept") != AcceptValue(key))
        error = "wrong Sec-WebSocket-Accept: " + m_ResponseHeaders;
    else if (chosen != subProtocol)
        error = "sub-protocol '" + chosen + "' chosen where '" + subProtocol + "' was asked for";
    if (!error.empty())
    {
        CloseSocket();
        return Fail(error);
    }
    return true;
}

std::string WebSocketClient::GetResponseHeader(const std::string& name) const
{
    std::string wanted = Lower(name);
    size_t line = m_ResponseHeaders.find("\r\n");
    while (line != std::string::npos && line + 2 < m_ResponseHeaders.size())
    {
        size_t begin = line + 2;
        line = m_ResponseHeaders.find("\r\n", begin);
        std::string header = m_ResponseHeaders.substr(begin, line - begin);
        size_t colon = header.find(':');
        if (colon != std::string::npos && Lower(Trim(header.substr(0, colon))) == wanted)
            return Trim(header.substr(colon + 1));
    }
    return "";
}

std::string WebSocketClient::EncodeFrame(uint8_t opcode, const std::string& payload, bool final)
{
    std::string frame;
    frame += static_cast<char>((final ? 0x80 : 0x00) | (opcode & 0x0F));
    uint64_t length = payload.size();
    if (length < 126)
        frame += static_cast<char>(0x80 | length);
    else if (length <= 0xFFFF)
    {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    }
    else
    {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((length >> shift) & 0xFF);
    }
    char mask[4];
    for (char& byte : mask)
        byte = static_cast<char>(Random()());
    frame.append(mask, sizeof(mask));
    for (size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

bool WebSocketClient::SendRaw(const std::string& bytes)
{
    if (m_Socket < 0)
        return Fail("not connected");
    size_t sent = 0;
    while (sent < bytes.size())
    {
        ssize_t count = send(m_Socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return Fail(std::string("send: ") + std::strerror(errno));
        sent += static_cast<size_t>(count);
    }
    return true;
}

bool WebSocketClient::Fill(size_t count, Clock::time_point deadline)
{
    while (m_Buffer.size() < count)
    {
        if (m_Socket < 0 || m_PeerClosed)
            return Fail("the connection is closed");
        pollfd descriptor{m_Socket, POLLIN, 0};
        int ready = poll(&descriptor, 1, RemainingMilliseconds(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Fail("timed out");
        char chunk[65536];
        ssize_t received = recv(m_Socket, chunk, sizeof(chunk), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
        {
            m_PeerClosed = true;
            return Fail("the peer closed the connection");
        }
        m_Buffer.append(chunk, static_cast<size_t>(received));
    }
    return true;
}

bool WebSocketClient::ReadFrame(bool& final, uint8_t& opcode, std::string& payload,
                                Clock::time_point deadline)
{
    if (!Fill(2, deadline))
        return false;
    const auto byte = [this](size_t index) { return static_cast<uint8_t>(m_Buffer[index]); };
    final = (byte(0) & 0x80) != 0;
    opcode = byte(0) & 0x0F;
    bool masked = (byte(1) & 0x80) != 0;
    uint64_t length = byte(1) & 0x7F;
    size_t header = 2;
    if (length >= 126)
    {
        size_t width = length == 126 ? 2 : 8;
        if (!Fill(header + width, deadline))
            return false;
        length = 0;
        for (size_t i = 0; i < width; ++i)
            length = (length << 8) | byte(header + i);
        header += width;
    }
    if (length > MAX_PAYLOAD)
        return Fail("frame length " + std::to_string(length) + " is out of bounds");
    char mask[4] = {};
    if (masked)
    {
        if (!Fill(header + 4, deadline))
            return false;
        std::memcpy(mask, m_Buffer.data() + header, 4);
        header += 4;
    }
    if (!Fill(header + length, deadline))
        return false;
    payload = m_Buffer.substr(header, length);
    m_Buffer.erase(0, header + length);
    if (masked)
    {
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    return true;
}

bool WebSocketClient::Receive(Frame& out, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    bool inMessage = false;
    for (;;)
    {
        bool final;
        uint8_t opcode;
        std::string payload;
        if (!ReadFrame(final, opcode, payload, deadline))
            return false;
        switch (opcode)
        {
        case OPCODE_PING:
            if (!SendRaw(EncodeFrame(OPCODE_PONG, payload)))
                return false;
            continue;
        case OPCODE_PONG:
            continue;
        case OPCODE_CLOSE:
            SendRaw(EncodeFrame(OPCODE_CLOSE, payload.substr(0, 2)));
            out.m_Opcode = OPCODE_CLOSE;
            out.m_Payload = payload;
            return true;
        case OPCODE_CONTINUATION:
            if (!inMessage)
                return Fail("a continuation frame outside a message");
            out.m_Payload += payload;
            break;
        case OPCODE_TEXT:
        case OPCODE_BINARY:
            if (inMessage)
                return Fail("a new message inside a fragmented one");
            inMessage = true;
            out.m_Opcode = opcode;
            out.m_Payload = payload;
            break;
        default:
            return Fail("unknown opcode " + std::to_string(opcode));
        }
        if (final)
            return true;
    }
}

void WebSocketClient::Close()
{
    if (m_Socket >= 0 && !m_PeerClosed)
        SendRaw(EncodeFrame(OPCODE_CLOSE, std::string("\x03\xE8", 2)));
    CloseSocket();
}

bool WebSocketClient::IsClosedByPeer(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;)
    {
        if (m_PeerClosed)
            return true;
        Frame frame;
        auto left = std::chrono::milliseconds(RemainingMilliseconds(deadline));
        if (Receive(frame, left))
        {
            if (frame.m_Opcode == OPCODE_CLOSE)
                return true;
            continue;
        }
        if (m_PeerClosed)
            return true;
        if (Clock::now() >= deadline || m_Socket < 0)
            return false;
        // A broken frame: the stream cannot be followed any further, so wait for the end of it.
        m_Buffer.clear();
        char chunk[4096];
        pollfd descriptor{m_Socket, POLLIN, 0};
        while (poll(&descriptor, 1, RemainingMilliseconds(deadline)) > 0)
        {
            ssize_t received = recv(m_Socket, chunk, sizeof(chunk), 0);
            if (received <= 0)
            {
                m_PeerClosed = true;
                return true;
            }
        }
        return false;
    }
}
