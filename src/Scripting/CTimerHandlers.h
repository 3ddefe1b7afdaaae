// The server's timers: a fixed pool of slots, the script functions that fill and clear them, and the
// pass the main loop runs every frame.
#pragma once

#include <cstdint>
#include <vector>

namespace Zenthic3D
{
class CFunction;
class CResource;
class CScripting;
class CScriptTimer;
class ReflectedClass;

class CTimerHandlers
{
public:
    static constexpr int32_t CAPACITY = 4096;

    explicit CTimerHandlers(CScripting* scripting);
    ~CTimerHandlers();
    CTimerHandlers(const CTimerHandlers&) = delete;
    CTimerHandlers& operator=(const CTimerHandlers&) = delete;

    // Places a new timer in the lowest free slot, which holds its reference; null when the pool is full.
    CScriptTimer* CreateTimer(CResource* resource, CFunction* function, double interval, int32_t calls);
    // Frees the timer's slot; false when it holds none.
    bool RemoveTimer(CScriptTimer* timer);
    // Every timer of the resource, or every timer when there is none; the number removed.
    int RemoveTimers(CResource* resource);
    void RemoveTimers();

    // Advances every timer by the frame's time, in slot order, calling those that are due.
    void Process(double frameDeltaSeconds);

    int32_t GetTimerCount() const { return m_UsedSlots; }
    ReflectedClass* GetTimerClass() const { return m_pTimerClass; }

private:
    void RegisterFunctions(CScripting* scripting);

    // A free slot holds null.
    std::vector<CScriptTimer*> m_Slots;
    int32_t m_UsedSlots = 0;
    ReflectedClass* m_pTimerClass = nullptr;
};
} // namespace Zenthic3D
