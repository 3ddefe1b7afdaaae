// A script function bound to its captured variables, default parameter values and optional
// environment ('this' fixed by bindenv) and root table.
#pragma once

#include <Squirrel/FunctionProto.h>
#include <Squirrel/OuterObject.h>

namespace SquirrelEngine
{

class ClosureObject : public GcObject
{
public:
    ClosureObject(Runtime* rt, FunctionProto* p) : GcObject(rt, OT_CLOSURE, true), proto(p, OT_PROTOTYPE) {}

    FunctionProto* fn() const { return proto.as<FunctionProto>(); }

    void visitChildren(const std::function<void(const Value&)>& visit) override
    {
        for (const Value& v : outers)
            visit(v);
        for (const Value& v : defaults)
            visit(v);
        visit(env);
        visit(root);
        visit(ownerClass);
    }
    void dropChildren() override
    {
        outers.clear();
        defaults.clear();
        env.setNull();
        root.setNull();
        ownerClass.setNull();
    }

    Value proto;
    std::vector<Value> outers; // OuterObject each
    std::vector<Value> defaults;
    Value env;        // weak reference to the bound environment, or null
    Value root;       // root table used by this closure, or null for the VM's
    Value ownerClass; // class this method was declared in, for 'base'
};

} // namespace SquirrelEngine
