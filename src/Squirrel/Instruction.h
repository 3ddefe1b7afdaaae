// The bytecode: a stack machine. Locals live in fixed slots above 'this'; expressions push and
// pop on top of them. Each instruction carries one signed argument and two small operands.
#pragma once

#include <cstdint>

namespace SquirrelEngine
{

enum class Op : uint8_t
{
    PushNull,
    PushTrue,
    PushFalse,
    PushInt,
    PushConst,
    PushRoot,
    PushConstTable,
    GetLocal,
    SetLocal,
    GetOuter,
    SetOuter,
    GetEnv,     // push this[K] or, failing that, root[K]
    SetEnv,     // value -> this[K] (or root) = value
    Get,        // obj key -> obj[key]
    GetK,       // obj -> obj[K]
    Set,        // obj key val -> val
    NewSlot,    // obj key val -> val
    Delete,     // obj key -> old value
    Dup,        // copies the value arg slots below the top
    Dup2,       // a b -> a b a b
    Pop,        // drops arg values
    PopUnder,   // x v -> v
    Arith,      // a b -> a OP b (operand a selects the operator)
    ArithLocal, // v -> local[arg] = local[arg] OP v
    IncLocal,   // local[arg] += a-1 (a is 0 or 2); b=1 pushes the old value, b=2 the new one
    IncOuter,
    IncField, // obj key -> old or new
    IncEnv,
    ArithField, // obj key v -> obj[key] OP= v
    Neg,
    BitNot,
    Not,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Cmp3,
    In,
    InstanceOf,
    TypeOf,
    Clone,
    Jump,
    JumpIfFalse,
    JumpIfTrue,
    JumpIfNotCompare, // a b -> ; jumps unless a CMP b holds (operand a: the comparison op)
    ArithInt,         // v -> v OP arg
    AndJump,          // false: keep and jump; true: pop
    OrJump,           // true: keep and jump; false: pop
    PrepMethod,       // obj key -> func obj
    Call,             // func this args(arg-1) -> result; arg = args including this
    TailCall,         // like Call, but a script callee replaces the running frame
    Return,
    ReturnNull,
    NewTable,
    NewArray,
    ArrayPush,   // arr v -> arr
    TableSlot,   // tbl key v -> tbl
    MakeClosure, // defaults(b) -> closure of child arg
    BindEnv,     // closure env -> closure bound to env
    NewClass,    // [base] [attrs] -> class; a = has base, b = has attrs
    ClassMember, // cls [attrs] key v -> cls; a = static, b = has attrs
    GetBase,     // -> base class of the running method's class
    ForeachInit, // container -> container iterator(null) key val, at local slots
    ForeachNext, // a,b: slots; arg: jump when done
    Try,
    PopTry,
    Throw,
    Yield,
    Resume,
    Close,               // closes outers at or above slot arg
    LineMark,            // no-op carrying a line for the debug hook
    GetEnvThis,          // like GetEnv, then pushes 'this': the function and receiver of a call
    JumpIfNotCompareInt, // v -> ; jumps unless v CMP b holds (a: the comparison op, b: a 16-bit constant)
    LocalArithInt,       // -> local[b] OP arg (a: the operator)
    OpCount
};

enum ArithOp : uint8_t
{
    kAdd,
    kSub,
    kMul,
    kDiv,
    kMod,
    kAnd,
    kOr,
    kXor,
    kShl,
    kShr,
    kUShr
};

struct Instruction
{
    Op op;
    uint8_t a;
    uint16_t b;
    int32_t arg;
};

} // namespace SquirrelEngine
