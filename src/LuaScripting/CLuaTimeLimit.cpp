#include "CLuaTimeLimit.h"

namespace Zenthic3D
{
CLuaTimeLimit::CLuaTimeLimit(lua_Hook hook) : m_Hook(hook) {}

CLuaTimeLimit::~CLuaTimeLimit()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
    }
    m_Wake.notify_one();
    if (m_Watchdog.joinable())
        m_Watchdog.join();
}

void CLuaTimeLimit::SetLimit(uint32_t milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LimitMs = milliseconds;
    }
    m_Wake.notify_one();
}

void CLuaTimeLimit::BeginOutermost(lua_State* state)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bInCall = true;
    m_pRunning = state;
    m_bExpired.store(false, std::memory_order_relaxed);
    m_CallLimitMs = m_LimitMs;
    m_Deadline = m_LimitMs ? Clock::now() + std::chrono::milliseconds(m_LimitMs) : Clock::time_point::max();
    // Started by the first call that has a limit: machines that never run a script need no thread.
    if (m_LimitMs && !m_Watchdog.joinable())
        m_Watchdog = std::thread(&CLuaTimeLimit::Watch, this);
}

void CLuaTimeLimit::EndOutermost(lua_State* state)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bInCall = false;
    m_pRunning = nullptr;
    m_Deadline = Clock::time_point::max();
    if (m_bExpired.load(std::memory_order_relaxed))
    {
        m_bExpired.store(false, std::memory_order_relaxed);
        lua_sethook(state, nullptr, 0, 0);
    }
}

lua_State* CLuaTimeLimit::SwitchThread(lua_State* thread)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    lua_State* previous = m_pRunning;
    m_pRunning = thread;
    if (m_bExpired.load(std::memory_order_relaxed))
        Arm(thread);
    return previous;
}

void CLuaTimeLimit::Disarm(lua_State* thread)
{
    // Under the lock: the watchdog may be arming this very thread for the call now running.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_bExpired.load(std::memory_order_relaxed))
        lua_sethook(thread, nullptr, 0, 0);
}

void CLuaTimeLimit::Arm(lua_State* thread)
{
    // lua_sethook may be called while the thread runs (Lua sets hooks from signal handlers the same
    // way); the running thread is alive because the thread running Lua cannot switch away meanwhile.
    if (thread)
        lua_sethook(thread, m_Hook, LUA_MASKCOUNT, 1);
}

void CLuaTimeLimit::Watch()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_bStopping)
    {
        Clock::time_point now = Clock::now();
        bool expired = m_bExpired.load(std::memory_order_relaxed);
        if (m_bInCall && !expired && now >= m_Deadline)
        {
            m_bExpired.store(true, std::memory_order_relaxed);
            Arm(m_pRunning);
            expired = true;
        }
        if (m_bInCall && !expired && m_Deadline != Clock::time_point::max())
            m_Wake.wait_until(lock, m_Deadline);
        else if (m_LimitMs)
            // A call beginning meanwhile has its deadline a whole limit after it began: no call needs
            // to wake the watchdog.
            m_Wake.wait_until(lock, now + std::chrono::milliseconds(m_LimitMs));
        else
            m_Wake.wait(lock);
    }
}
} // namespace Zenthic3D
