// A blocking WebSocket client over a plain loopback TCP socket, for tests that talk to the server's
// WebSocket endpoints and to a browser's debugging port. Each test owns its client.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class WebSocketClient
{
public:
    enum eOpcode : uint8_t
    {
        OPCODE_CONTINUATION = 0x0,
        OPCODE_TEXT = 0x1,
        OPCODE_BINARY = 0x2,
        OPCODE_CLOSE = 0x8,
        OPCODE_PING = 0x9,
        OPCODE_PONG = 0xA,
    };

    // One message: the opcode of its first frame and the joined payload of all its fragments.
    struct Frame
    {
        uint8_t m_Opcode = 0;
        std::string m_Payload;
    };

    WebSocketClient() = default;
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Opens ws://127.0.0.1:port/path. `extraHeaders` are complete header lines, each ending in "\r\n".
    // True only for a 101 answer with the right Sec-WebSocket-Accept and, when a sub-protocol was asked
    // for, that sub-protocol chosen (and none chosen when none was asked for).
    bool Connect(uint16_t port, const std::string& path = "/", const std::string& subProtocol = "",
                 const std::string& extraHeaders = "",
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

    bool SendBinary(const std::string& bytes) { return SendRaw(EncodeFrame(OPCODE_BINARY, bytes)); }
    bool SendText(const std::string& text) { return SendRaw(EncodeFrame(OPCODE_TEXT, text)); }
    // Writes the bytes to the socket as they are: for frames a well-behaved client would never send.
    bool SendRaw(const std::string& bytes);
    // One masked frame as a client sends it.
    static std::string EncodeFrame(uint8_t opcode, const std::string& payload, bool final = true);
    // The Sec-WebSocket-Accept value a server answers to a Sec-WebSocket-Key.
    static std::string AcceptValue(const std::string& key);

    // The next data message, or a close frame (answered before it is returned). Pings are answered and
    // pongs skipped on the way. False on a timeout, a broken frame or the end of the stream.
    bool Receive(Frame& out, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends a close frame (status 1000) and closes the socket.
    void Close();
    // Reads on, dropping data messages, until the peer closes (close frame or end of stream): true, or
    // the time runs out: false.
    bool IsClosedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    bool IsConnected() const { return m_Socket >= 0; }
    // A header of the handshake's answer (name case-insensitive), empty when absent.
    std::string GetResponseHeader(const std::string& name) const;
    // Why the last call failed.
    const std::string& GetError() const { return m_Error; }

private:
    using Clock = std::chrono::steady_clock;

    bool Fail(const std::string& error);
    // Fills the buffer up to `count` bytes; false on the deadline or the end of the stream.
    bool Fill(size_t count, Clock::time_point deadline);
    // One frame off the wire, unmasked.
    bool ReadFrame(bool& final, uint8_t& opcode, std::string& payload, Clock::time_point deadline);
    void CloseSocket();

    int m_Socket = -1;
    bool m_PeerClosed = false;
    std::string m_Buffer;
    std::string m_ResponseHeaders;
    std::string m_Error;
};
