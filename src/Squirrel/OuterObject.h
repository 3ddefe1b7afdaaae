// A captured local. While its function runs it refers to the live stack slot; when the slot goes
// out of scope the value moves into the outer itself.
#pragma once

#include <Squirrel/Value.h>

#include <vector>

namespace SquirrelEngine
{

class Vm;
class GeneratorObject;

class OuterObject : public GcObject
{
public:
    OuterObject(Runtime* rt, Vm* vm, std::vector<Value>* stack, SQInteger slot)
        : GcObject(rt, OT_CAPTURE, true), owner(vm), storage(stack), slot(slot)
    {
    }
    ~OuterObject() override;

    Value& get() { return storage ? (*storage)[size_t(slot)] : closed; }
    void close();

    void visitChildren(const std::function<void(const Value&)>& visit) override { visit(closed); }
    void dropChildren() override { closed.setNull(); }

    Vm* owner;                         // non-null while open
    GeneratorObject* parked = nullptr; // set while the generator owning the slot is suspended
    std::vector<Value>* storage;       // the stack holding the slot while open or parked
    SQInteger slot;                    // absolute while open, relative to the generator's frame while parked
    Value closed;
    OuterObject* nextOpen = nullptr;
};

} // namespace SquirrelEngine
