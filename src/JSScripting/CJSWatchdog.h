// The clock of the JavaScript machine: a thread that sleeps until the deadline of the outermost call
// into scripts and then has the engine interrupt the running script. Owned by the machine, which
// stops it before its context goes.
#pragma once

#include <jsapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Zenthic3D
{
class CJSWatchdog
{
public:
    explicit CJSWatchdog(JSContext* context);
    ~CJSWatchdog();
    CJSWatchdog(const CJSWatchdog&) = delete;
    CJSWatchdog& operator=(const CJSWatchdog&) = delete;

    // An outermost call starts and may run for `limitMs` (0: for ever).
    void Start(uint32_t limitMs);
    // The call has returned; its deadline no longer holds.
    void Stop();
    // The running call is past its deadline; read on the script's thread.
    bool HasExpired() const { return m_bExpired.load(std::memory_order_acquire); }

private:
    using tClock = std::chrono::steady_clock;

    void Watch();

    JSContext* m_pContext;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    // What the thread sleeps until; only an earlier deadline needs to wake it.
    tClock::time_point m_SleepUntil = tClock::time_point::max();
    tClock::time_point m_Deadline;
    bool m_bRunning = false;
    bool m_bQuit = false;
    std::atomic<bool> m_bExpired{false};
    std::thread m_Thread;
};
} // namespace Zenthic3D
