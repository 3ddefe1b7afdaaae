// A thread of execution: value stack, call frames and try handlers, plus the interpreter and the
// semantic operations (indexing, arithmetic, comparison, calls) every layer above relies on.
#pragma once

#include <Squirrel/ClosureObject.h>
#include <Squirrel/GeneratorObject.h>
#include <Squirrel/NativeClosureObject.h>
#include <Squirrel/Runtime.h>

#include <string>
#include <vector>

namespace SquirrelEngine
{

class ClassObject;

// What sq_suspendvm returns: a native returning it suspends the VM that called it.
constexpr SQRESULT kSuspendRequest = -0x5A5;

// Thrown inside the engine when a script error is raised; the value is in Vm::lastError.
struct ScriptError
{
};
// Unwinds the C stack when a thread suspends; the frames stay in place for wakeup.
struct SuspendSignal
{
};

struct Frame
{
    GcObject* callee; // ClosureObject or NativeClosureObject, kept alive by the stack slot below base
    const Instruction* pc;
    SQInteger base; // slot of 'this'
    size_t handlerBase;
    GeneratorObject* generator;
    bool native;
    bool boundary;             // entered from C: returning leaves the interpreter loop
    bool constructing = false; // a constructor: the call's result is 'this', the new instance
};

// The call frames. A plain growable array rather than std::vector so that pushing a frame stays
// inline in the interpreter loop, where the compiler gives up inlining the vector's members.
class FrameStack
{
public:
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    Frame& back() { return items[count - 1]; }
    const Frame& back() const { return items[count - 1]; }
    Frame& operator[](size_t i) { return items[i]; }
    const Frame& operator[](size_t i) const { return items[i]; }
    void push_back(const Frame& f)
    {
        if (count == items.size())
            grow();
        items[count++] = f;
    }
    void emplace_back() { push_back(Frame{}); }
    void pop_back() { --count; }
    void clear() { count = 0; }
    void resize(size_t n)
    {
        while (n > items.size())
            grow();
        for (size_t i = count; i < n; ++i)
            items[i] = Frame{};
        count = n;
    }

private:
    void grow() { items.resize(items.empty() ? 16 : items.size() * 2); }

    std::vector<Frame> items; // capacity; the live frames are the first count
    size_t count = 0;
};

class Vm : public GcObject
{
public:
    explicit Vm(Runtime* rt);
    ~Vm() override;

    void visitChildren(const std::function<void(const Value&)>& visit) override;
    void dropChildren() override;

    // ---- stack
    void ensureStack(SQInteger needed);
    void push(const Value& v)
    {
        if (top >= SQInteger(stack.size()))
        {
            Value copy = v; // v may live in the stack that is about to move
            ensureStack(top + 1);
            stack[size_t(top++)] = std::move(copy);
            return;
        }
        stack[size_t(top++)] = v;
    }
    void pop(SQInteger n = 1);
    SQInteger frameBase() const { return frames.empty() ? 0 : frames.back().base; }
    SQInteger absIndex(SQInteger idx) const { return idx < 0 ? top + idx : frameBase() + idx - 1; }
    Value& at(SQInteger idx) { return stack[size_t(absIndex(idx))]; }

    // ---- errors
    [[noreturn]] void raise(const char* fmt, ...);
    [[noreturn]] void raiseValue(const Value& v);
    std::string describeKey(const Value& key);

    // ---- semantics
    bool get(const Value& self, const Value& key, Value& out, bool raw = false);
    void getOrRaise(const Value& self, const Value& key, Value& out);
    void set(const Value& self, const Value& key, const Value& val, bool raw = false);
    void newSlot(const Value& self, const Value& key, const Value& val, bool isStatic, bool raw = false);
    Value deleteSlot(const Value& self, const Value& key, bool raw = false);
    bool getDefaultDelegate(const Value& self, const Value& key, Value& out);
    bool findMeta(const Value& self, const Value& name, Value& fn);
    Value arith(int op, const Value& a, const Value& b);
    bool equal(const Value& a, const Value& b);
    SQInteger compare(const Value& a, const Value& b);
    Value toString(const Value& v);
    std::string toStdString(const Value& v);
    Value typeOf(const Value& v);
    Value cloneValue(const Value& v);
    bool instanceOf(const Value& inst, const Value& cls);
    bool in(const Value& key, const Value& container);
    Value weakRef(const Value& v);
    Value makeString(const std::string& s) { return rt->intern(s); }

    // ---- calls
    // Calls the function at absolute slot fn with nargs values (this included) above it; the
    // result replaces the function slot and the top is right above it.
    void callSlot(SQInteger fn, SQInteger nargs);
    Value call(const Value& fn, const Value& self, std::initializer_list<Value> args);
    // Calls with arguments already pushed; returns false (error in lastError) instead of throwing.
    bool protectedCall(SQInteger fn, SQInteger nargs, bool raiseError);
    Value resumeGenerator(GeneratorObject* g);
    void execute(size_t stopFrame);
    void callErrorHandler();
    // Reports a call ('c'), return ('r') or line ('l') event to the debug hook, if one is set.
    void debugEvent(int type, const Frame& frame, SQInteger line);

    // ---- execution budget
    // Counts one step of possibly unbounded work: a call or a loop iteration.
    void step()
    {
        if (--rt->stepsLeft <= 0)
            budgetExhausted();
    }
    // Refills the counter when unlimited; otherwise raises, and keeps raising on every further
    // step until the host sets a new budget, so a script's catch cannot keep it running.
    void budgetExhausted();
    void charge(SQInteger steps);
    // Charges for the work a native or a concatenation does over a string, array or table.
    void chargeBulk(const Value& v);
    // Charges up front for filling n items, before a native spends the time on it.
    void chargeItems(SQInteger n);

    // ---- outers
    OuterObject* findOuter(SQInteger slot);
    void closeOuters(SQInteger fromSlot);

    Runtime* rt;
    std::vector<Value> stack;
    SQInteger top = 0;
    FrameStack frames;
    std::vector<TryHandler> handlers;
    OuterObject* openOuters = nullptr;
    Value lastError;
    SQInteger state = SQ_VMSTATE_IDLE;
    SQUserPointer foreignPtr = nullptr;
    SQRELEASEHOOK releaseHook = nullptr;
    int nesting = 0; // active interpreter loops and native calls on the C stack
    int executeDepth = 0;
    bool errorReported = false;
    bool raiseErrorMode = true;
    // Where a suspended native call's result goes when the thread wakes up.
    SQInteger suspendedSlot = -1;
    size_t suspendedStop = 0;
    Value threadFunction;
    Value transfer;            // value passed through suspend/wakeup
    bool pendingThrow = false; // wakeup with an error: raise lastError when the loop resumes
    size_t currentStop = 0;
    bool inDebugHook = false;

private:
    void run(size_t stopFrame);
    void enterClosure(SQInteger fn, SQInteger nargs);
    void callNative(SQInteger fn, SQInteger nargs);
    void foreachNext(SQInteger containerSlot, bool& done);
    void envLookup(ClosureObject* cl, const Value& key, Value& out);
    bool unaryMeta(const Value& v, const Value& name, Value& out);
    bool lookup(const Value& self, const Value& key, Value& out, bool raw);
    bool callSlotMeta(const Value& fn, const Value& self, std::initializer_list<Value> args, Value* out);
    bool callGetMeta(const Value& fn, const Value& self, const Value& key, Value& out);
    bool callSetMeta(const Value& fn, const Value& self, const Value& key, const Value& val);
};

} // namespace SquirrelEngine
