// State shared by a VM and all its threads: interned strings, the list of collectable objects,
// root/registry/const tables, default delegates and host callbacks.
#pragma once

#include <Squirrel/ObjectPool.h>
#include <Squirrel/TableObject.h>

#include <cstdint>
#include <string>
#include <vector>

namespace SquirrelEngine
{

class Vm;
class StringObject;

struct Names
{
    Value constructor, set, get, newslot, delslot, add, sub, mul, div, modulo, unm, typeofName, cmp, call,
        cloned, nexti, tostring, inherited, newmember;
};

class Runtime
{
public:
    Runtime();
    ~Runtime();

    Value intern(const char* s, size_t len);
    Value intern(const char* s);
    Value intern(const std::string& s) { return intern(s.data(), s.size()); }
    void forgetString(StringObject* s);

    // First member: every object below and every object of the runtime is freed before it.
    ObjectPool pool;

    void track(GcObject* o);
    void untrack(GcObject* o);
    // Frees unreachable cycles; returns how many objects were freed. With resurrect, the
    // unreachable objects are returned in an array instead of being freed.
    SQInteger collect(Value* resurrected = nullptr);
    // Breaks every remaining object apart; used when the VM closes.
    void shutdown();

    Vm* mainVm = nullptr;
    Names names;
    Value roottable, registry, consttable;
    Value delegates[20]; // default delegate table per type bit
    Value errorHandler;
    Value debugHook;
    SQPRINTFUNCTION printFn = nullptr;
    SQPRINTFUNCTION errorFn = nullptr;
    SQCOMPILERERROR compileErrorFn = nullptr;
    SQDEBUGHOOK nativeDebugHook = nullptr;
    SQUserPointer sharedForeignPtr = nullptr;
    SQRELEASEHOOK sharedReleaseHook = nullptr;
    bool debugInfo = false;
    bool notifyAllExceptions = false;
    bool closing = false;
    bool destroying = false;
    // Steps (calls and loop iterations) left before a script is stopped, counted across all
    // threads. stepsLeft stays huge when the budget is unlimited, so counting costs one decrement.
    SQInteger budget = 0;
    SQInteger stepsLeft = INT64_MAX;
    SQBUDGETHOOK budgetHook = nullptr;
    int nativeDepth = 0;     // nested C-level calls into the interpreter, all threads
    uintptr_t stackBase = 0; // C stack position of the outermost of them
    std::vector<GcObject*> pendingDestroy;
    std::vector<char> scratch;

    static int typeBit(SQObjectType t);

private:
    // Interned strings: open addressing with the hash kept beside the pointer, so probing rarely
    // touches the strings themselves.
    struct StringSlot
    {
        SQHash hash;
        StringObject* str; // null: empty; kRemoved: deleted
    };
    void rehashStrings(size_t capacity);
    std::vector<StringSlot> strings;
    size_t stringCount = 0;
    size_t stringFilled = 0;
    GcObject gcHead;
};

} // namespace SquirrelEngine
