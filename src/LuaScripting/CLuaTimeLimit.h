// The time limit of one call from the server into Lua, shared by the calls nested in it. A watchdog
// thread waits for the deadline; once it passes, the Lua thread then running gets a count hook that
// raises at every instruction until the call has ended. No hook is set before: while a count hook is
// set, Lua 5.3 leaves its interpreter loop for the hook check at every instruction.
//
// Owned by CLuaScripting. Everything but the watchdog runs on the thread that runs Lua, which reports
// every switch of Lua thread (coroutines) so that the watchdog arms the one running.
#pragma once

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Zenthic3D
{
class CLuaTimeLimit
{
public:
    // `hook` is what an armed thread runs: it raises unless the expiry is over, see Disarm.
    explicit CLuaTimeLimit(lua_Hook hook);
    ~CLuaTimeLimit();
    CLuaTimeLimit(const CLuaTimeLimit&) = delete;
    CLuaTimeLimit& operator=(const CLuaTimeLimit&) = delete;

    // Zero means no limit; calls in progress keep their deadline.
    void SetLimit(uint32_t milliseconds);
    // The limit of the call running (or of the last one), for messages.
    uint32_t GetCallLimit() const { return m_CallLimitMs; }

    // The outermost call begins on `state`, the main thread: a new deadline, nothing expired.
    void BeginOutermost(lua_State* state);
    // The outermost call has ended: the deadline and the expiry are over, `state` is disarmed.
    void EndOutermost(lua_State* state);
    // Lua runs on `thread` from now on (a coroutine resumed, its resumer again, a nested call on the
    // main thread); armed at once when the call has expired. Returns the thread that ran before.
    lua_State* SwitchThread(lua_State* thread);
    // Whether the running call is past its deadline; read on every native call, so kept lock-free.
    bool HasExpired() const { return m_bExpired.load(std::memory_order_relaxed); }
    // Removes the hook from a thread armed for a call that has ended.
    void Disarm(lua_State* thread);

private:
    using Clock = std::chrono::steady_clock;

    void Watch();
    void Arm(lua_State* thread);

    const lua_Hook m_Hook;
    // Only the thread running Lua uses it.
    uint32_t m_CallLimitMs = 0;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::thread m_Watchdog;
    // Guarded by m_Mutex.
    uint32_t m_LimitMs = 0;
    bool m_bInCall = false;
    bool m_bStopping = false;
    Clock::time_point m_Deadline = Clock::time_point::max();
    lua_State* m_pRunning = nullptr;
    // Written under m_Mutex.
    std::atomic<bool> m_bExpired{false};
};
} // namespace Zenthic3D
