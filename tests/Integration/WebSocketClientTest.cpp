// The test clients against a peer written out here byte by byte, so that a fault in a client shows up
// here and not as a puzzling failure of a server test.
#include "WebSocketClient.h"
#include "FreePort.h"
#include "RawHttp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// Accepts one connection on a loopback port and runs `serve` on it in a thread of its own.
class OneShotPeer
{
public:
    explicit OneShotPeer(std::function<void(int)> serve)
    {
        m_Port = FindFreeTcpPort();
        m_Listener = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(m_Listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_Port);
        if (bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_Listener, 1) != 0)
            throw std::runtime_error("cannot listen on the free port");
        m_Thread = std::thread(
            [this, serve]
            {
                pollfd descriptor{m_Listener, POLLIN, 0};
                if (poll(&descriptor, 1, 10000) <= 0)
                    return;
                int connection = accept(m_Listener, nullptr, nullptr);
                if (connection < 0)
                    return;
                serve(connection);
                close(connection);
            });
    }
    ~OneShotPeer()
    {
        m_Thread.join();
        close(m_Listener);
    }
    uint16_t GetPort() const { return m_Port; }

private:
    uint16_t m_Port = 0;
    int m_Listener = -1;
    std::thread m_Thread;
};

std::string ReadUntil(int fd, const std::string& end)
{
    std::string text;
    char c;
    while (text.find(end) == std::string::npos && recv(fd, &c, 1, 0) == 1)
        text += c;
    return text;
}

std::string ReadExactly(int fd, size_t count)
{
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count)
    {
        ssize_t n = recv(fd, bytes.data() + got, count - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void WriteAll(int fd, const std::string& bytes)
{
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// A server frame: never masked.
std::string ServerFrame(uint8_t opcode, const std::string& payload, bool final = true)
{
    std::string frame(1, static_cast<char>((final ? 0x80 : 0) | opcode));
    if (payload.size() < 126)
        frame += static_cast<char>(payload.size());
    else if (payload.size() <= 0xFFFF)
        frame += std::string{126, static_cast<char>(payload.size() >> 8), static_cast<char>(payload.size())};
    else
    {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF);
    }
    return frame + payload;
}

struct ClientFrame
{
    uint8_t m_Opcode = 0xFF;
    bool m_Masked = false;
    std::string m_Payload;
};

// A client frame of a short payload, unmasked.
ClientFrame ReadClientFrame(int fd)
{
    ClientFrame frame;
    std::string header = ReadExactly(fd, 2);
    if (header.size() < 2)
        return frame;
    frame.m_Opcode = header[0] & 0x0F;
    frame.m_Masked = (header[1] & 0x80) != 0;
    size_t length = header[1] & 0x7F;
    std::string mask = frame.m_Masked ? ReadExactly(fd, 4) : std::string(4, '\0');
    frame.m_Payload = ReadExactly(fd, length);
    for (size_t i = 0; i < frame.m_Payload.size(); ++i)
        frame.m_Payload[i] ^= mask[i % 4];
    return frame;
}

std::string HeaderValue(const std::string& request, const std::string& name)
{
    size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 4;
    return request.substr(at, request.find("\r\n", at) - at);
}

// Answers a handshake; `accept` overrides the correct Sec-WebSocket-Accept value.
std::string Handshake(int fd, const std::string& extraHeaders = "", const std::string& accept = "")
{
    std::string request = ReadUntil(fd, "\r\n\r\n");
    std::string value =
        accept.empty() ? WebSocketClient::AcceptValue(HeaderValue(request, "Sec-WebSocket-Key")) : accept;
    WriteAll(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " +
                     value + "\r\n" + extraHeaders + "\r\n");
    return request;
}
} // namespace

TEST(WebSocketClient, AcceptValueIsTheOneOfTheStandardsExample)
{
    EXPECT_EQ(WebSocketClient::AcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketClient, HandshakeSendsItsHeadersAndChecksTheAnswer)
{
    std::string request;
    {
        OneShotPeer peer([&](int fd) { request = Handshake(fd, "Sec-WebSocket-Protocol: chat\r\n"); });
        WebSocketClient client;
        EXPECT_TRUE(client.Connect(peer.GetPort(), "/room?x=1", "chat", "Origin: http://example.test\r\n"))
            << client.GetError();
        EXPECT_EQ(client.GetResponseHeader("sec-websocket-protocol"), "chat");
    }
    EXPECT_EQ(request.rfind("GET /room?x=1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_EQ(HeaderValue(request, "Upgrade"), "websocket");
    EXPECT_EQ(HeaderValue(request, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(HeaderValue(request, "Sec-WebSocket-Key").size(), 24u);
    EXPECT_EQ(HeaderValue(request, "Sec-WebSocket-Protocol"), "chat");
    EXPECT_EQ(HeaderValue(request, "Origin"), "http://example.test");

    struct Refusal
    {
        const char* m_Name;
        std::function<void(int)> m_Serve;
        const char* m_SubProtocol;
    };
    const Refusal refusals[] = {
        {"wrong accept value", [](int fd) { Handshake(fd, "", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="); }, ""},
        {"not switching",
         [](int fd)
         {
             ReadUntil(fd, "\r\n\r\n");
             WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
         },
         ""},
        {"sub-protocol not asked for", [](int fd) { Handshake(fd, "Sec-WebSocket-Protocol: chat\r\n"); }, ""},
        {"sub-protocol not chosen", [](int fd) { Handshake(fd); }, "chat"},
        {"closed before answering", [](int fd) { ReadUntil(fd, "\r\n\r\n"); }, ""},
    };
    for (const Refusal& refusal : refusals)
    {
        OneShotPeer peer(refusal.m_Serve);
        WebSocketClient client;
        EXPECT_FALSE(client.Connect(peer.GetPort(), "/", refusal.m_SubProtocol)) << refusal.m_Name;
        EXPECT_FALSE(client.IsConnected()) << refusal.m_Name;
    }
}

TEST(WebSocketClient, ReceivesFragmentedAndLongMessagesAndAnswersPings)
{
    const std::string medium(300, 'm');
    std::string large(70000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7);
    ClientFrame pong, binary, text, close;
    {
        OneShotPeer peer(
            [&](int fd)
            {
                Handshake(fd);
                // The frames arrive in one write together with a ping inside the fragmented message.
                WriteAll(fd, ServerFrame(WebSocketClient::OPCODE_TEXT, "frag", false) +
                                 ServerFrame(WebSocketClient::OPCODE_PING, "are you there") +
                                 ServerFrame(WebSocketClient::OPCODE_CONTINUATION, "men", false) +
                                 ServerFrame(WebSocketClient::OPCODE_CONTINUATION, "ted") +
                                 ServerFrame(WebSocketClient::OPCODE_BINARY, medium) +
                                 ServerFrame(WebSocketClient::OPCODE_BINARY, large));
                pong = ReadClientFrame(fd);
                binary = ReadClientFrame(fd);
                text = ReadClientFrame(fd);
                WriteAll(fd, ServerFrame(WebSocketClient::OPCODE_CLOSE, std::string("\x03\xE9", 2)));
                close = ReadClientFrame(fd);
            });
        WebSocketClient client;
        ASSERT_TRUE(client.Connect(peer.GetPort())) << client.GetError();
        WebSocketClient::Frame frame;
        ASSERT_TRUE(client.Receive(frame)) << client.GetError();
        EXPECT_EQ(frame.m_Opcode, WebSocketClient::OPCODE_TEXT);
        EXPECT_EQ(frame.m_Payload, "fragmented");
        ASSERT_TRUE(client.Receive(frame)) << client.GetError();
        EXPECT_EQ(frame.m_Opcode, WebSocketClient::OPCODE_BINARY);
        EXPECT_EQ(frame.m_Payload, medium);
        ASSERT_TRUE(client.Receive(frame)) << client.GetError();
        EXPECT_EQ(frame.m_Payload, large);
        EXPECT_TRUE(client.SendBinary(std::string("\x86\x00\xFF", 3)));
        EXPECT_TRUE(client.SendText("hello"));
        ASSERT_TRUE(client.Receive(frame)) << client.GetError();
        EXPECT_EQ(frame.m_Opcode, WebSocketClient::OPCODE_CLOSE);
        EXPECT_TRUE(client.IsClosedByPeer());
    }
    EXPECT_EQ(pong.m_Opcode, WebSocketClient::OPCODE_PONG);
    EXPECT_EQ(pong.m_Payload, "are you there");
    EXPECT_EQ(binary.m_Opcode, WebSocketClient::OPCODE_BINARY);
    EXPECT_TRUE(binary.m_Masked);
    EXPECT_EQ(binary.m_Payload, std::string("\x86\x00\xFF", 3));
    EXPECT_EQ(text.m_Opcode, WebSocketClient::OPCODE_TEXT);
    EXPECT_EQ(text.m_Payload, "hello");
    EXPECT_EQ(close.m_Opcode, WebSocketClient::OPCODE_CLOSE) << "the close frame was not answered";
}

TEST(WebSocketClient, ReceiveTimesOutAndTellsAClosedPeer)
{
    OneShotPeer peer(
        [](int fd)
        {
            Handshake(fd);
            // Half a frame, then nothing until the client gives up and closes.
            WriteAll(fd, std::string("\x82\x05"
                                     "ab",
                                     4));
            ReadClientFrame(fd);
        });
    WebSocketClient client;
    ASSERT_TRUE(client.Connect(peer.GetPort())) << client.GetError();
    WebSocketClient::Frame frame;
    EXPECT_FALSE(client.Receive(frame, std::chrono::milliseconds(200)));
    EXPECT_FALSE(client.IsClosedByPeer(std::chrono::milliseconds(200)));
    client.Close();
    EXPECT_FALSE(client.IsConnected());

    OneShotPeer closing([](int fd) { Handshake(fd); });
    ASSERT_TRUE(client.Connect(closing.GetPort())) << client.GetError();
    EXPECT_TRUE(client.IsClosedByPeer());
    EXPECT_FALSE(client.Receive(frame, std::chrono::milliseconds(200)));
}

TEST(RawHttp, SendsTheBytesAsGivenAndSplitsTheAnswer)
{
    const std::string request = "GET /%2e%2e/../x HTTP/1.1\r\nHost: a\r\n\r\n";
    std::string received, raw;
    {
        OneShotPeer peer(
            [&](int fd)
            {
                received = ReadUntil(fd, "\r\n\r\n");
                WriteAll(
                    fd,
                    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n");
            });
        raw = RawHttpRequest(peer.GetPort(), request);
    }
    EXPECT_EQ(received, request);
    HttpResponse response;
    ASSERT_TRUE(ParseHttpResponse(raw, response)) << raw;
    EXPECT_EQ(response.m_Status, 404);
    EXPECT_EQ(response.GetHeader("content-type"), "text/plain");
    EXPECT_EQ(response.m_Body, "hello, world");

    EXPECT_FALSE(ParseHttpResponse("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", response)) << "no header end";
    EXPECT_FALSE(ParseHttpResponse("garbage\r\n\r\n", response));
    EXPECT_EQ(RawHttpRequest(FindFreeTcpPort(), request), "") << "nothing listens on a free port";
}
