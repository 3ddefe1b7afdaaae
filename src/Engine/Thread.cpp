#include <Engine/Thread.h>

#include <Engine/ZenthicAssert.h>

namespace Zenthic3D
{
Thread::~Thread()
{
    // A thread blocked in a system call (the console reader) must not hold up shutdown.
    if (m_bThread)
        pthread_detach(m_Thread);
}

bool Thread::Start()
{
    if (!ZASSERT(!m_bThread))
        return false;
    if (pthread_create(&m_Thread, nullptr, &Thread::ThreadMain, this) != 0)
        return false;
    pthread_setname_np(m_Thread, m_Name.substr(0, 15).c_str());
    m_bThread = true;
    return true;
}

void Thread::Join()
{
    if (!m_bThread)
        return;
    pthread_join(m_Thread, nullptr);
    m_bThread = false;
}

void* Thread::ThreadMain(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    std::shared_ptr<Signalable> running = thread->m_pRunning;
    running->Signal();
    // The object may be gone once Main returns (a detached thread): touch only the shared signal.
    int result = thread->Main();
    running->Reset();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}
} // namespace Zenthic3D
