// A pending call of a script function: once after a delay, or repeatedly at an interval.
#pragma once

#include <Engine/CArgumentArray.h>
#include <Engine/CBaseObject.h>
#include <Engine/CFunction.h>
#include <Engine/Strong.h>

#include <cstdint>

namespace Zenthic3D
{
class CResource;

class CScriptTimer : public CBaseObject
{
public:
    // `calls` is how many times the timer fires before it ends; 0 for no limit.
    CScriptTimer(ReflectedClass* reflectedClass, CResource* resource, CFunction* function, double interval,
                 int32_t calls);

    CResource* GetResource() const { return m_pResource; }
    // The pool slot, or -1 while the timer holds none.
    int32_t GetSlot() const { return m_Slot; }
    void SetSlot(int32_t slot) { m_Slot = slot; }

    // Adds the frame's time; true when the interval has elapsed.
    bool Advance(double seconds);
    // Calls the function and restarts the count, dropping any excess so a timer fires at most once a
    // frame; true when that was its last call.
    bool Fire();

    // Passed to the function on every call.
    CArgumentArray m_Arguments;

private:
    CResource* m_pResource;
    Strong<CFunction> m_pFunction;
    int32_t m_Slot = -1;
    double m_Interval;
    double m_Elapsed = 0;
    int32_t m_RemainingCalls;
};
} // namespace Zenthic3D
