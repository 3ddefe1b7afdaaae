// Lines typed at the server console: a reader thread queues them, the main loop runs them.
// Shared with the reader thread, which is detached at shutdown and may outlive the server.
#pragma once

#include <Engine/CPumpedEventLoop.h>
#include <Engine/Signalable.h>
#include <Engine/Thread.h>

#include <memory>
#include <string>

namespace Zenthic3D
{
class CConsoleInput
{
public:
    // Starts the reader thread "InputThread" on standard input; null when it cannot be started.
    static std::unique_ptr<Thread> StartThread(const std::shared_ptr<CConsoleInput>& input);

    CPumpedEventLoop<std::string>& GetQueue() { return m_Queue; }
    // Ends the reader at its next round.
    void Stop() { m_Stop.Signal(); }

private:
    static int ReadLoop(CThreadCB* thread, void* userData);

    CPumpedEventLoop<std::string> m_Queue;
    Signalable m_Stop;
};
} // namespace Zenthic3D
