// The clock of one script machine's calls: the outermost call from the server into scripts (which
// the calls nested in it share) may run for the time limit; a thread sleeps until that deadline and
// then runs the machine's expiry routine, which has the engine end the running script.
//
// Owned by the machine. The thread starts with the first call that has a limit and is joined by the
// destructor, which the machine must run before what the expiry routine uses goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace Zenthic3D
{
class CScriptWatchdog
{
public:
    // `onExpiry` runs on the watchdog thread, with the lock of Locked() held, once per call that
    // runs out.
    explicit CScriptWatchdog(std::function<void()> onExpiry);
    ~CScriptWatchdog();
    CScriptWatchdog(const CScriptWatchdog&) = delete;
    CScriptWatchdog& operator=(const CScriptWatchdog&) = delete;

    // The outermost call begins and may run `limitMs` (0: no limit); nothing has expired.
    void Begin(uint32_t limitMs);
    // The outermost call has ended: its deadline no longer holds. Returns whether it had expired.
    bool End();
    // Whether the running call is past its deadline; lock-free, for the machine's hot paths.
    bool HasExpired() const { return m_bExpired.load(std::memory_order_acquire); }
    // The limit of the running call (or of the last one), for messages.
    uint32_t GetCallLimit() const { return m_CallLimitMs; }
    // Runs `work(expired)` under the lock the expiry routine runs under.
    template <class Work> void Locked(Work&& work)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        work(m_bExpired.load(std::memory_order_relaxed));
    }

private:
    using Clock = std::chrono::steady_clock;

    void Watch();

    const std::function<void()> m_OnExpiry;
    // Only the thread running scripts uses it.
    uint32_t m_CallLimitMs = 0;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    // Guarded by m_Mutex. The thread sleeps until m_SleepUntil; only an earlier deadline wakes it.
    Clock::time_point m_Deadline = Clock::time_point::max();
    Clock::time_point m_SleepUntil = Clock::time_point::max();
    bool m_bInCall = false;
    bool m_bQuit = false;
    // Written under m_Mutex.
    std::atomic<bool> m_bExpired{false};
    std::thread m_Thread;
};
} // namespace Zenthic3D
