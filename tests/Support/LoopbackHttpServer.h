// A small HTTP/1.1 server on 127.0.0.1 for tests of the HTTP client: one thread, an ephemeral port, an
// answer chosen per path, and a record of every request it has read. Every answer closes its connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoopbackHttpServer
{
public:
    enum class Behaviour
    {
        // The status line, the headers and the whole body at once.
        Normal,
        // The headers at once, then the body in pieces with a pause before each.
        Slow,
        // Reads the request and never answers; the connection stays open until the client goes.
        Silent,
        // Reads the request and closes the connection without a byte.
        CloseEarly,
        // A 302 whose Location is `m_Location`.
        Redirect,
    };

    struct Answer
    {
        Behaviour m_Behaviour = Behaviour::Normal;
        int m_Status = 200;
        std::string m_Body;
        std::string m_Location;
        size_t m_Pieces = 1;
        std::chrono::milliseconds m_Pause{0};

        static Answer Normal(int status, std::string body)
        {
            return {Behaviour::Normal, status, std::move(body), "", 1, {}};
        }
        static Answer Slow(std::string body, size_t pieces, std::chrono::milliseconds pause)
        {
            return {Behaviour::Slow, 200, std::move(body), "", pieces, pause};
        }
        static Answer Silent() { return {Behaviour::Silent, 0, "", "", 1, {}}; }
        static Answer CloseEarly() { return {Behaviour::CloseEarly, 0, "", "", 1, {}}; }
        static Answer Redirect(std::string location)
        {
            return {Behaviour::Redirect, 302, "", std::move(location), 1, {}};
        }
    };

    struct Request
    {
        std::string m_Method;
        std::string m_Target;
        std::string m_Body;
        // Names lower-cased, in the order received.
        std::vector<std::pair<std::string, std::string>> m_Headers;
        // The first header of that lower-cased name, or empty.
        std::string Header(const std::string& name) const;
    };

    // Listening when constructed; throws when the socket or the thread cannot be had.
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t GetPort() const { return m_Port; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path) const;
    // A path without an answer gets a 404 with the body "not found".
    void SetAnswer(const std::string& path, Answer answer);

    std::vector<Request> GetRequests() const;
    // True once `count` requests (with a target, for it) have been read; false when the time runs out first.
    bool WaitForRequests(size_t count, const std::string& target = "",
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // True once no more than `count` connections are open (with a target, of those whose request was
    // for it); false when the time runs out first.
    bool WaitForOpenConnections(size_t count, const std::string& target = "",
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Connection;

    void Run();
    // False when the connection is to be closed.
    bool Receive(Connection& connection);
    void PrepareAnswer(Connection& connection, const Request& request);
    bool Send(Connection& connection);

    int m_ListenFd = -1;
    int m_WakeFds[2] = {-1, -1};
    uint16_t m_Port = 0;
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    std::map<std::string, Answer> m_Answers;
    std::vector<Request> m_Requests;
    size_t m_OpenConnections = 0;
    std::map<std::string, size_t> m_OpenByTarget;
    bool m_bStopping = false;
};
