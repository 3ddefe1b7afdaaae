// A C function with its free variables and the parameter check set by sq_setparamscheck.
#pragma once

#include <Squirrel/Value.h>

#include <vector>

namespace SquirrelEngine
{

class NativeClosureObject : public GcObject
{
public:
    NativeClosureObject(Runtime* rt, SQFUNCTION f) : GcObject(rt, OT_NATIVECLOSURE, true), function(f) {}

    void visitChildren(const std::function<void(const Value&)>& visit) override
    {
        for (const Value& v : freeVars)
            visit(v);
        visit(env);
        visit(name);
    }
    void dropChildren() override
    {
        freeVars.clear();
        env.setNull();
    }

    SQFUNCTION function;
    std::vector<Value> freeVars;
    std::vector<uint32_t> typeMasks; // per parameter, 0 = any
    SQInteger paramCheck = 0;
    Value env;
    Value name;
};

} // namespace SquirrelEngine
