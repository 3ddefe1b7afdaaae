// A server listing for tests: a WebSocket server on 127.0.0.1 on a port of the system's choosing,
// written on plain sockets with one thread. It completes the handshake (answering the sub-protocol
// asked for), records every request's headers and every binary frame it receives, and sends binary
// frames back; other modes misbehave the ways a real listing can.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ListingServer
{
public:
    enum class Mode
    {
        // Completes the handshake and keeps the connection.
        Answer,
        // Completes the handshake and closes the connection at once.
        CloseAfterHandshake,
        // Reads the request and closes the connection without an answer.
        CloseBeforeAnswer,
        // Accepts the connection and never answers.
        Silent,
        // Answers the request with bytes that are no HTTP response.
        Garbage,
    };

    struct tRequest
    {
        std::string m_RequestLine;
        // Names in lower case.
        std::map<std::string, std::string> m_Headers;
    };

    explicit ListingServer(Mode mode = Mode::Answer);
    ~ListingServer();
    ListingServer(const ListingServer&) = delete;
    ListingServer& operator=(const ListingServer&) = delete;

    uint16_t GetPort() const { return m_Port; }
    // For connections accepted from now on.
    void SetMode(Mode mode);

    // Connections accepted, handshakes completed.
    size_t GetAccepted() const;
    size_t GetHandshakes() const;
    // Complete requests, in arrival order, whatever the mode did with them.
    std::vector<tRequest> GetRequests() const;
    // The data of every binary frame received, unmasked, in arrival order over all connections.
    std::vector<std::string> GetFrames() const;
    // Each waits until there are at least `count`; false when the time runs out.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitForFrames(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitForHandshakes(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // One binary frame to every connection whose handshake is complete.
    void Send(const std::string& data);
    // Ends every connection with a close frame.
    void CloseConnections();

    // The 7-bit-group form of a number, as the listing's frames write types, numbers and lengths.
    static std::string VarInt(uint32_t value);
    static std::string String(const std::string& text);

private:
    struct tConnection
    {
        int m_Socket = -1;
        Mode m_Mode = Mode::Answer;
        bool m_bHandshaken = false;
        bool m_bAnswered = false;
        std::string m_Input;
        // A message in fragments: the opcode of its first frame and the data so far.
        uint8_t m_MessageOpcode = 0;
        std::string m_Message;
    };

    // `condition` runs with the state locked.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;
    void Run();
    void Accept();
    // False when the connection is to be dropped.
    bool Receive(tConnection& connection);
    bool ReadRequest(tConnection& connection);
    bool ReadFrames(tConnection& connection);
    void Drop(tConnection& connection);
    void Wake() const;

    int m_Listener = -1;
    int m_WakePipe[2] = {-1, -1};
    uint16_t m_Port = 0;
    std::vector<tConnection> m_Connections;

    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    Mode m_Mode;
    bool m_bStop = false;
    std::vector<std::string> m_Outgoing;
    bool m_bCloseRequested = false;
    size_t m_Accepted = 0;
    size_t m_Handshakes = 0;
    std::vector<tRequest> m_Requests;
    std::vector<std::string> m_Frames;
    std::thread m_Thread;
};
