// Observes an object without keeping it alive; reads as null once the object is gone.
#pragma once

#include <Squirrel/Value.h>

namespace SquirrelEngine
{

class WeakRefObject : public GcObject
{
public:
    WeakRefObject(Runtime* rt, const SQObject& target) : GcObject(rt, OT_WEAKREF, false), target(target) {}
    ~WeakRefObject() override
    {
        if (isCounted(target.type))
            target.value.object->weakRef = nullptr;
    }
    Value get() const { return Value(target); }

    SQObject target; // not counted
};

} // namespace SquirrelEngine
