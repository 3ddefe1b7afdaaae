#include <LuaScripting/CLuaTimeLimit.h>

namespace Zenthic3D
{
CLuaTimeLimit::CLuaTimeLimit(lua_Hook hook) : m_Hook(hook), m_Watchdog([this] { Arm(m_pRunning); }) {}

void CLuaTimeLimit::BeginOutermost(lua_State* state)
{
    m_Watchdog.Locked([&](bool) { m_pRunning = state; });
    m_Watchdog.Begin(m_LimitMs);
}

void CLuaTimeLimit::EndOutermost(lua_State* state)
{
    m_Watchdog.Locked(
        [&](bool expired)
        {
            m_pRunning = nullptr;
            if (expired)
                lua_sethook(state, nullptr, 0, 0);
        });
    // An expiry between the two finds no running thread to arm.
    m_Watchdog.End();
}

lua_State* CLuaTimeLimit::SwitchThread(lua_State* thread)
{
    lua_State* previous = nullptr;
    m_Watchdog.Locked(
        [&](bool expired)
        {
            previous = m_pRunning;
            m_pRunning = thread;
            if (expired)
                Arm(thread);
        });
    return previous;
}

void CLuaTimeLimit::Disarm(lua_State* thread)
{
    // Under the lock: the watchdog may be arming this very thread for the call now running.
    m_Watchdog.Locked(
        [&](bool expired)
        {
            if (!expired)
                lua_sethook(thread, nullptr, 0, 0);
        });
}

void CLuaTimeLimit::Arm(lua_State* thread)
{
    // lua_sethook may be called while the thread runs (Lua sets hooks from signal handlers the same
    // way); the running thread is alive because the thread running Lua cannot switch away meanwhile.
    if (thread)
        lua_sethook(thread, m_Hook, LUA_MASKCOUNT, 1);
}
} // namespace Zenthic3D
