#include <Scripting/CScriptTimer.h>
#include <Scripting/CTimerHandlers.h>

#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>

namespace Zenthic3D
{
namespace
{
CTimerHandlers* Owner(void* userData)
{
    return static_cast<CTimerHandlers*>(userData);
}

// The function, the delay in milliseconds when `hasDelay`, then the arguments for the function.
bool StartTimer(CNativeState* state, int argumentCount, void* userData, bool hasDelay, int32_t calls)
{
    CFunction* function;
    uint32_t milliseconds = 0;
    if (!state->CheckFunction(0, function) || (hasDelay && !state->CheckNumber(1, milliseconds)))
        return false;
    CScriptTimer* timer =
        Owner(userData)->CreateTimer(state->m_pResource, function, milliseconds / 1000.0, calls);
    if (!timer)
    {
        state->m_RVal.AddNull();
        return true;
    }
    for (int i = hasDelay ? 2 : 1; i < argumentCount; ++i)
        timer->m_Arguments.Add(state->GetArgument(i));
    state->m_RVal.AddObject(timer);
    return true;
}

bool SetTimeout(CNativeState* state, int argumentCount, void* userData)
{
    return StartTimer(state, argumentCount, userData, true, 1);
}

bool SetInterval(CNativeState* state, int argumentCount, void* userData)
{
    return StartTimer(state, argumentCount, userData, true, 0);
}

bool SetImmediate(CNativeState* state, int argumentCount, void* userData)
{
    return StartTimer(state, argumentCount, userData, false, 1);
}

bool ClearTimer(CNativeState* state, int, void* userData)
{
    CScriptTimer* timer;
    if (!state->CheckClass(Owner(userData)->GetTimerClass(), 0, false, timer))
        return false;
    state->m_RVal.AddBoolean(Owner(userData)->RemoveTimer(timer));
    return true;
}
} // namespace

CTimerHandlers::CTimerHandlers(CScripting* scripting) : m_Slots(CAPACITY, nullptr)
{
    RegisterFunctions(scripting);
}

CTimerHandlers::~CTimerHandlers()
{
    RemoveTimers();
}

CScriptTimer* CTimerHandlers::CreateTimer(CResource* resource, CFunction* function, double interval,
                                          int32_t calls)
{
    if (m_UsedSlots == CAPACITY)
        return nullptr;
    int32_t slot = 0;
    while (m_Slots[slot])
        ++slot;
    auto* timer = new CScriptTimer(m_pTimerClass, resource, function, interval, calls);
    timer->SetSlot(slot);
    m_Slots[slot] = timer;
    ++m_UsedSlots;
    return timer;
}

bool CTimerHandlers::RemoveTimer(CScriptTimer* timer)
{
    int32_t slot = timer->GetSlot();
    if (slot < 0 || m_Slots[slot] != timer)
        return false;
    m_Slots[slot] = nullptr;
    timer->SetSlot(-1);
    --m_UsedSlots;
    timer->Release();
    return true;
}

int CTimerHandlers::RemoveTimers(CResource* resource)
{
    int removed = 0;
    for (CScriptTimer* timer : m_Slots)
    {
        if (timer && (!resource || timer->GetResource() == resource))
            removed += RemoveTimer(timer);
    }
    return removed;
}

void CTimerHandlers::RemoveTimers()
{
    RemoveTimers(nullptr);
}

void CTimerHandlers::Process(double frameDeltaSeconds)
{
    if (m_UsedSlots == 0)
        return;
    // Slots are read as the pass reaches them: a timer started meanwhile in a later slot runs in this
    // pass, one in an earlier slot waits for the next.
    for (CScriptTimer*& slot : m_Slots)
    {
        if (!slot || !slot->Advance(frameDeltaSeconds))
            continue;
        // The function may clear its own timer; keep it alive until the call is over.
        Strong<CScriptTimer> timer = Strong<CScriptTimer>::Retain(slot);
        if (timer->Fire())
            RemoveTimer(timer.Get());
    }
}

void CTimerHandlers::RegisterFunctions(CScripting* scripting)
{
    ReflectedNamespace& global = scripting->m_Global;
    m_pTimerClass = global.NewClass("Timer");
    global.RegisterFunction("setTimeout", "ci*", SetTimeout, this);
    global.RegisterFunction("setInterval", "ci*", SetInterval, this);
    global.RegisterFunction("setImmediate", "c*", SetImmediate, this);
    for (const char* name : {"clearTimeout", "clearInterval", "clearImmediate"})
        global.RegisterFunction(name, "x", ClearTimer, this);
}
} // namespace Zenthic3D
