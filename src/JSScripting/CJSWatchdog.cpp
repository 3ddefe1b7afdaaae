#include "CJSWatchdog.h"

#include <js/Interrupt.h>

namespace Zenthic3D
{
CJSWatchdog::CJSWatchdog(JSContext* context) : m_pContext(context), m_Thread([this] { Watch(); }) {}

CJSWatchdog::~CJSWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bQuit = true;
    }
    m_Wake.notify_one();
    m_Thread.join();
}

void CJSWatchdog::Start(uint32_t limitMs)
{
    if (limitMs == 0)
        return;
    tClock::time_point deadline = tClock::now() + std::chrono::milliseconds(limitMs);
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Deadline = deadline;
        m_bRunning = true;
        m_bExpired.store(false, std::memory_order_release);
        // Usually the thread sleeps until an earlier deadline and finds this one when it wakes.
        wake = deadline < m_SleepUntil;
    }
    if (wake)
        m_Wake.notify_one();
}

void CJSWatchdog::Stop()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bRunning = false;
    m_bExpired.store(false, std::memory_order_release);
}

void CJSWatchdog::Watch()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_bQuit)
    {
        // A deadline is only ever compared under the lock, so a call that has returned, or one that
        // started since, is never taken for the call that ran out.
        if (!m_bRunning || m_bExpired.load(std::memory_order_relaxed))
        {
            m_SleepUntil = tClock::time_point::max();
            m_Wake.wait(lock);
        }
        else if (tClock::now() < m_Deadline)
        {
            m_SleepUntil = m_Deadline;
            m_Wake.wait_until(lock, m_SleepUntil);
        }
        else
        {
            m_bExpired.store(true, std::memory_order_release);
            JS_RequestInterruptCallback(m_pContext);
        }
    }
}
} // namespace Zenthic3D
