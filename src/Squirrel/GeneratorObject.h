// A suspended function activation: the saved stack segment and resume point of a generator.
#pragma once

#include <Squirrel/ClosureObject.h>

#include <vector>

namespace SquirrelEngine
{

struct TryHandler
{
    size_t frame;
    SQInteger stackTop;
    const Instruction* target;
    SQInteger reserved; // keeps the size a power of two so counting handlers is a shift
};

class GeneratorObject : public GcObject
{
public:
    enum State
    {
        Suspended,
        Running,
        Dead
    };

    GeneratorObject(Runtime* rt, ClosureObject* c) : GcObject(rt, OT_GENERATOR, true), closure(c, OT_CLOSURE)
    {
    }
    ~GeneratorObject() override { releaseParked(); }

    // Captured locals of the suspended frame keep their values once the generator is gone.
    void releaseParked()
    {
        for (Value& o : parkedOuters)
        {
            OuterObject* outer = o.as<OuterObject>();
            if (outer->parked == this)
            {
                outer->closed = stack[size_t(outer->slot)];
                outer->parked = nullptr;
                outer->storage = nullptr;
            }
        }
        parkedOuters.clear();
    }

    void visitChildren(const std::function<void(const Value&)>& visit) override
    {
        visit(closure);
        for (const Value& v : stack)
            visit(v);
        for (const Value& v : parkedOuters)
            visit(v);
        visit(varargs);
    }
    void dropChildren() override
    {
        releaseParked();
        stack.clear();
        varargs.setNull();
        state = Dead;
    }

    Value closure;
    std::vector<Value> stack; // from 'this' up to the top of the operand stack
    Value varargs;
    const Instruction* pc = nullptr;
    std::vector<TryHandler> handlers; // frame fields relative (frame = 0)
    std::vector<Value> parkedOuters;  // outers of the frame's locals while suspended
    State state = Suspended;
    bool thisIsWeak = false; // while suspended, 'this' (stack[0]) is held as a weak reference
};

} // namespace SquirrelEngine
