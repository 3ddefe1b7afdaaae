// Compiled function: bytecode, constants, nested prototypes and the debug information that maps
// instructions back to source lines and stack slots back to local names.
#pragma once

#include <Squirrel/Instruction.h>
#include <Squirrel/Value.h>

#include <string>
#include <vector>

namespace SquirrelEngine
{

struct LocalInfo
{
    Value name;
    int slot;
    int startPc;
    int endPc; // exclusive
};

struct OuterInfo
{
    Value name;
    bool fromParentLocal; // slot of the enclosing function, or an outer of the enclosing closure
    int index;
};

struct LineInfo
{
    int pc;
    int line;
};

class FunctionProto : public GcObject
{
public:
    explicit FunctionProto(Runtime* rt) : GcObject(rt, OT_PROTOTYPE, false) {}

    int lineAt(int pc) const;

    std::vector<Instruction> code;
    std::vector<Value> constants;
    std::vector<Value> children; // nested prototypes
    std::vector<LocalInfo> locals;
    std::vector<OuterInfo> outers;
    std::vector<LineInfo> lines;
    std::vector<Value> paramNames;
    Value name;
    Value source;
    int paramCount = 1; // including 'this'
    int defaultCount = 0;
    int stackSize = 0;
    bool varargs = false;
    bool generator = false;
};

} // namespace SquirrelEngine
