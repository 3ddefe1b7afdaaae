// A named POSIX thread, started once and then joined, or detached by the destructor.
#pragma once

#include <Engine/Signalable.h>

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
    // Set while Main runs.
    Signalable& GetRunning() { return *m_pRunning; }

protected:
    virtual int Main() = 0;

private:
    static void* ThreadMain(void* thread);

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
    int Main() override { return m_Callback(this, m_pUserData); }

private:
    Callback m_Callback;
    void* m_pUserData;
};
} // namespace Zenthic3D
