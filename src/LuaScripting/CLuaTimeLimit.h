// The time limit of one call from the server into Lua, shared by the calls nested in it. The
// machine's watchdog waits for the deadline; once it passes, the Lua thread then running gets a
// count hook that raises at every instruction until the call has ended. No hook is set before:
// while a count hook is set, Lua 5.3 leaves its interpreter loop for the hook check at every
// instruction.
//
// Owned by CLuaScripting. Everything but the expiry runs on the thread that runs Lua, which reports
// every switch of Lua thread (coroutines) so that the expiry arms the one running.
#pragma once

#include <Engine/CScriptWatchdog.h>

#include <lua.hpp>

#include <cstdint>

namespace Zenthic3D
{
class CLuaTimeLimit
{
public:
    // `hook` is what an armed thread runs: it raises unless the expiry is over, see Disarm.
    explicit CLuaTimeLimit(lua_Hook hook);

    // Zero means no limit; calls in progress keep their deadline.
    void SetLimit(uint32_t milliseconds) { m_LimitMs = milliseconds; }
    // The limit of the call running (or of the last one), for messages.
    uint32_t GetCallLimit() const { return m_Watchdog.GetCallLimit(); }

    // The outermost call begins on `state`, the main thread: a new deadline, nothing expired.
    void BeginOutermost(lua_State* state);
    // The outermost call has ended: the deadline and the expiry are over, `state` is disarmed.
    void EndOutermost(lua_State* state);
    // Lua runs on `thread` from now on (a coroutine resumed, its resumer again, a nested call on the
    // main thread); armed at once when the call has expired. Returns the thread that ran before.
    lua_State* SwitchThread(lua_State* thread);
    // Whether the running call is past its deadline; read on every native call, so lock-free.
    bool HasExpired() const { return m_Watchdog.HasExpired(); }
    // Removes the hook from a thread armed for a call that has ended.
    void Disarm(lua_State* thread);

private:
    void Arm(lua_State* thread);

    const lua_Hook m_Hook;
    uint32_t m_LimitMs = 0;
    // Guarded by the watchdog's lock, under which the expiry arms it.
    lua_State* m_pRunning = nullptr;
    // Last, so that its thread has stopped before the members it uses go.
    CScriptWatchdog m_Watchdog;
};
} // namespace Zenthic3D
