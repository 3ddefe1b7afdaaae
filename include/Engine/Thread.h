// A named POSIX thread, started once and then joined, or detached by the destructor.
#pragma once

#include <Engine/Signalable.h>

#include <functional>
#include <memory>
#include <pthread.h>
#include <string>

namespace Zenthic3D
{
class Thread
{
public:
    explicit Thread(const char* name) : m_Name(name) {}
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Start();
    void Join();
    bool IsStarted() const { return m_bThread; }
    // Set while the body runs.
    Signalable& GetRunning() { return *m_pRunning; }

protected:
    // What the new thread runs. It is taken on the starting thread, so the thread never reads the
    // object: a detached thread may outlive it, even before it got to run.
    virtual std::function<int()> GetBody() = 0;

private:
    struct tLaunch
    {
        std::shared_ptr<Signalable> m_pRunning;
        std::function<int()> m_Body;
    };
    static void* ThreadMain(void* launch);

    std::string m_Name;
    bool m_bThread = false;
    pthread_t m_Thread{};
    // Shared with the thread, which may outlive a detached object.
    std::shared_ptr<Signalable> m_pRunning = std::make_shared<Signalable>();
};

// A thread whose body is a callback.
class CThreadCB : public Thread
{
public:
    using Callback = int (*)(CThreadCB* thread, void* userData);

    CThreadCB(const char* name, Callback callback, void* userData)
        : Thread(name), m_Callback(callback), m_pUserData(userData)
    {
    }

protected:
    // The callback may be handed a thread object that its owner has already let go.
    std::function<int()> GetBody() override
    {
        return [callback = m_Callback, thread = this, userData = m_pUserData]
        { return callback(thread, userData); };
    }

private:
    Callback m_Callback;
    void* m_pUserData;
};
} // namespace Zenthic3D
