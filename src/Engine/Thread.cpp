/*
 * Runs a body taken from GetBody() on a POSIX thread, setting the shared running flag while the
 * body runs and clearing it when the body returns. Start may create only one thread at a time.
 * Join waits for that thread and allows another Start. The destructor detaches a thread that was
 * never joined.
 */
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
    // The new thread owns this launch block; it is deleted here only when creation fails.
    auto* launch = new tLaunch{m_pRunning, GetBody()};
    if (pthread_create(&m_Thread, nullptr, &Thread::ThreadMain, launch) != 0)
    {
        delete launch;
        return false;
    }
    // Thread names are cut to 15 characters, because the platform limits them to 16 bytes
    // including the terminator.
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
    std::unique_ptr<tLaunch> launch(static_cast<tLaunch*>(argument));
    launch->m_pRunning->Signal();
    int result = launch->m_Body();
    launch->m_pRunning->Reset();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}
} // namespace Zenthic3D
