#include <Engine/CScriptWatchdog.h>

namespace Zenthic3D
{
CScriptWatchdog::CScriptWatchdog(std::function<void()> onExpiry) : m_OnExpiry(std::move(onExpiry)) {}

CScriptWatchdog::~CScriptWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bQuit = true;
    }
    m_Wake.notify_one();
    if (m_Thread.joinable())
        m_Thread.join();
}

void CScriptWatchdog::Begin(uint32_t limitMs)
{
    m_CallLimitMs = limitMs;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bInCall = true;
        m_bExpired.store(false, std::memory_order_release);
        m_Deadline = limitMs ? Clock::now() + std::chrono::milliseconds(limitMs) : Clock::time_point::max();
        // Usually the thread sleeps until an earlier deadline and finds this one when it wakes.
        wake = m_Deadline < m_SleepUntil;
        // Machines that never run a limited call need no thread.
        if (limitMs && !m_Thread.joinable())
            m_Thread = std::thread(&CScriptWatchdog::Watch, this);
    }
    if (wake)
        m_Wake.notify_one();
}

bool CScriptWatchdog::End()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bInCall = false;
    m_Deadline = Clock::time_point::max();
    return m_bExpired.exchange(false, std::memory_order_acq_rel);
}

void CScriptWatchdog::Watch()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_bQuit)
    {
        // The deadline is only compared under the lock, so a call that has returned, or one that
        // began since, is never taken for the call that ran out.
        if (!m_bInCall || m_bExpired.load(std::memory_order_relaxed) ||
            m_Deadline == Clock::time_point::max())
        {
            m_SleepUntil = Clock::time_point::max();
            m_Wake.wait(lock);
        }
        else if (Clock::now() < m_Deadline)
        {
            m_SleepUntil = m_Deadline;
            m_Wake.wait_until(lock, m_SleepUntil);
        }
        else
        {
            m_bExpired.store(true, std::memory_order_release);
            m_OnExpiry();
        }
    }
}
} // namespace Zenthic3D
