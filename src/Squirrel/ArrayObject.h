// Growable array of values.
#pragma once

#include <Squirrel/Value.h>

#include <vector>

namespace SquirrelEngine
{

class ArrayObject : public GcObject
{
public:
    ArrayObject(Runtime* rt, SQInteger size = 0) : GcObject(rt, OT_ARRAY, true), items(size_t(size)) {}

    void visitChildren(const std::function<void(const Value&)>& visit) override
    {
        for (const Value& v : items)
            visit(v);
    }
    void dropChildren() override { std::vector<Value>().swap(items); }

    std::vector<Value> items;
};

} // namespace SquirrelEngine
