// The C API: argument checking and translation between stack indices and engine operations.
#include <Squirrel/squirrel.h>

#include <Squirrel/ArrayObject.h>
#include <Squirrel/BaseLibrary.h>
#include <Squirrel/ClassObject.h>
#include <Squirrel/Compiler.h>
#include <Squirrel/InstanceObject.h>
#include <Squirrel/ProtoSerializer.h>
#include <Squirrel/StringObject.h>
#include <Squirrel/UserDataObject.h>
#include <Squirrel/Vm.h>
#include <Squirrel/WeakRefObject.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

using namespace SquirrelEngine;

namespace
{

// Runs an engine operation that may raise; converts the raise into SQ_ERROR.
template <class F> SQRESULT guarded(HSQUIRRELVM v, F&& f)
{
    size_t frames = v->frames.size();
    size_t handlers = v->handlers.size();
    try
    {
        f();
        return SQ_OK;
    }
    catch (ScriptError&)
    {
    }
    catch (std::exception&)
    {
        v->lastError = v->rt->intern("out of memory");
    }
    v->frames.resize(frames);
    v->handlers.resize(handlers);
    return SQ_ERROR;
}

SQRESULT fail(HSQUIRRELVM v, const char* msg)
{
    v->lastError = v->rt->intern(msg);
    return SQ_ERROR;
}

bool validIndex(HSQUIRRELVM v, SQInteger idx)
{
    SQInteger a = v->absIndex(idx);
    return a >= 0 && a < v->top;
}

// An index outside the current frame reads as null instead of touching foreign stack slots.
Value& slot(HSQUIRRELVM v, SQInteger idx)
{
    if (!validIndex(v, idx) || v->absIndex(idx) < v->frameBase())
    {
        static thread_local Value outside;
        outside.setNull();
        return outside;
    }
    return v->at(idx);
}

uint32_t maskFor(char c)
{
    switch (c)
    {
    case 'o':
        return OT_NULL;
    case 'i':
        return OT_INTEGER;
    case 'f':
        return OT_FLOAT;
    case 'n':
        return OT_INTEGER | OT_FLOAT;
    case 's':
        return OT_STRING;
    case 't':
        return OT_TABLE;
    case 'a':
        return OT_ARRAY;
    case 'u':
        return OT_USERDATA;
    case 'c':
        return OT_CLOSURE | OT_NATIVECLOSURE;
    case 'g':
        return OT_GENERATOR;
    case 'p':
        return OT_USERPOINTER;
    case 'v':
        return OT_THREAD;
    case 'x':
        return OT_INSTANCE;
    case 'y':
        return OT_CLASS;
    case 'b':
        return OT_BOOL;
    case 'w':
        return OT_WEAKREF;
    case '.':
        return 0xFFFFFFFFu;
    default:
        return 0;
    }
}

} // namespace

/* ------------------------------------------------------------- memory */

void* sq_malloc(SQUnsignedInteger size)
{
    return std::malloc(size_t(size));
}
void* sq_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger newsize)
{
    return std::realloc(p, size_t(newsize));
}
void sq_free(void* p, SQUnsignedInteger)
{
    std::free(p);
}

/* ------------------------------------------------------------- virtual machine */

HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
    Runtime* rt = new Runtime();
    Vm* vm = new (rt) Vm(rt);
    vm->refs++;
    vm->ensureStack(initialstacksize > 0 ? initialstacksize : 64);
    rt->mainVm = vm;
    rt->roottable = Value(new (rt) TableObject(rt), OT_TABLE);
    rt->registry = Value(new (rt) TableObject(rt), OT_TABLE);
    rt->consttable = Value(new (rt) TableObject(rt), OT_TABLE);
    registerBaseLibrary(vm);
    return vm;
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
    Vm* t = new (friendvm->rt) Vm(friendvm->rt);
    t->ensureStack(initialstacksize > 0 ? initialstacksize : 64);
    friendvm->push(Value(t, OT_THREAD));
    return t;
}

void sq_close(HSQUIRRELVM v)
{
    Runtime* rt = v->rt;
    Vm* main = rt->mainVm;
    if (main->releaseHook)
        main->releaseHook(main->foreignPtr, 0);
    if (rt->sharedReleaseHook)
        rt->sharedReleaseHook(rt->sharedForeignPtr, 0);
    main->dropChildren();
    rt->shutdown();
    GcObject::release(main);
    delete rt;
}

void sq_seterrorhandler(HSQUIRRELVM v)
{
    v->rt->errorHandler = slot(v, -1);
    v->pop(1);
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
    v->foreignPtr = p;
}
SQUserPointer sq_getforeignptr(HSQUIRRELVM v)
{
    return v->foreignPtr;
}
void sq_setsharedforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
    v->rt->sharedForeignPtr = p;
}
SQUserPointer sq_getsharedforeignptr(HSQUIRRELVM v)
{
    return v->rt->sharedForeignPtr;
}
void sq_setvmreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook)
{
    v->releaseHook = hook;
}
SQRELEASEHOOK sq_getvmreleasehook(HSQUIRRELVM v)
{
    return v->releaseHook;
}
void sq_setsharedreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook)
{
    v->rt->sharedReleaseHook = hook;
}
SQRELEASEHOOK sq_getsharedreleasehook(HSQUIRRELVM v)
{
    return v->rt->sharedReleaseHook;
}

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc)
{
    v->rt->printFn = printfunc;
    v->rt->errorFn = errfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v)
{
    return v->rt->printFn;
}
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v)
{
    return v->rt->errorFn;
}

void sq_setexecutionbudget(HSQUIRRELVM v, SQInteger steps)
{
    v->rt->budget = steps;
    v->rt->stepsLeft = steps > 0 ? steps : INT64_MAX;
}
SQInteger sq_getexecutionbudget(HSQUIRRELVM v)
{
    return v->rt->budget;
}
SQRESULT sq_chargeexecutionbudget(HSQUIRRELVM v, SQInteger bytes)
{
    if (v->rt->budget <= 0)
        return SQ_OK;
    v->rt->stepsLeft -= bytes / 256;
    if (v->rt->stepsLeft > 0)
        return SQ_OK;
    // The budget hook may grant more; otherwise the error is the one every later step raises.
    return guarded(v, [v] { v->budgetExhausted(); });
}
void sq_setexecutionbudgethook(HSQUIRRELVM v, SQBUDGETHOOK hook)
{
    v->rt->budgetHook = hook;
}

SQRESULT sq_suspendvm(HSQUIRRELVM)
{
    return kSuspendRequest;
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror, SQBool throwerror)
{
    if (v->state != SQ_VMSTATE_SUSPENDED)
        return fail(v, "cannot resume a vm that is not running any code");
    Value ret;
    if (throwerror)
    {
        v->lastError = slot(v, -1);
        v->pop(1);
        v->pendingThrow = true;
    }
    else if (resumedret)
    {
        ret = slot(v, -1);
        v->pop(1);
    }
    SQInteger at = v->suspendedSlot;
    v->stack[size_t(at)] = ret;
    v->top = at + 1;
    v->state = SQ_VMSTATE_RUNNING;
    bool savedMode = v->raiseErrorMode;
    v->raiseErrorMode = raiseerror != 0;
    v->errorReported = false;
    size_t stop = v->suspendedStop;
    // the interpreter resumes as if re-entered through a call, which is what suspension expects
    struct Nesting
    {
        HSQUIRRELVM v;
        ~Nesting() { v->nesting--; }
    } nesting{v};
    v->nesting++;
    try
    {
        v->execute(stop);
    }
    catch (SuspendSignal&)
    {
        v->raiseErrorMode = savedMode;
        return SQ_OK;
    }
    catch (ScriptError&)
    {
        v->raiseErrorMode = savedMode;
        v->state = SQ_VMSTATE_IDLE;
        v->frames.resize(stop);
        return SQ_ERROR;
    }
    v->raiseErrorMode = savedMode;
    v->state = v->frames.empty() ? SQ_VMSTATE_IDLE : SQ_VMSTATE_RUNNING;
    if (!retval)
        v->pop(1);
    return SQ_OK;
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
    return v->state;
}
SQInteger sq_getversion()
{
    return SQUIRREL_VERSION_NUMBER;
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
    dest->push(src->at(idx));
}

/* ------------------------------------------------------------- compiler */

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                    SQBool raiseerror)
{
    Compiler::Result r;
    try
    {
        Compiler c(
            v, [read, p]() { return int(read(p)); }, sourcename ? sourcename : "unnamedbuffer");
        r = c.compile();
    }
    catch (std::exception&)
    {
        r.error = "out of memory";
    }
    if (!r.error.empty())
    {
        if (raiseerror && v->rt->compileErrorFn)
            v->rt->compileErrorFn(v, r.error.c_str(), sourcename ? sourcename : "unnamedbuffer", r.line,
                                  r.column);
        v->lastError = v->rt->intern(r.error);
        return SQ_ERROR;
    }
    ClosureObject* c = new (v->rt) ClosureObject(v->rt, r.proto.as<FunctionProto>());
    c->root = v->rt->roottable;
    v->push(Value(c, OT_CLOSURE));
    return SQ_OK;
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror)
{
    struct Reader
    {
        const SQChar* s;
        SQInteger size;
        SQInteger pos;
    } reader{s, size, 0};
    return sq_compile(
        v,
        [](SQUserPointer up) -> SQInteger
        {
            Reader* r = static_cast<Reader*>(up);
            if (r->pos >= r->size)
                return 0;
            return SQInteger(static_cast<unsigned char>(r->s[r->pos++]));
        },
        &reader, sourcename, raiseerror);
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable)
{
    v->rt->debugInfo = enable != 0;
}
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable)
{
    v->rt->notifyAllExceptions = enable != 0;
}
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f)
{
    v->rt->compileErrorFn = f;
}

/* ------------------------------------------------------------- stack */

void sq_push(HSQUIRRELVM v, SQInteger idx)
{
    Value val = slot(v, idx);
    v->push(val);
}
void sq_pop(HSQUIRRELVM v, SQInteger n)
{
    v->pop(std::min(n, v->top - v->frameBase()));
}
void sq_poptop(HSQUIRRELVM v)
{
    sq_pop(v, 1);
}
void sq_remove(HSQUIRRELVM v, SQInteger idx)
{
    if (!validIndex(v, idx) || v->absIndex(idx) < v->frameBase())
        return;
    SQInteger a = v->absIndex(idx);
    for (SQInteger i = a; i < v->top - 1; ++i)
        v->stack[size_t(i)] = std::move(v->stack[size_t(i + 1)]);
    v->pop(1);
}
SQInteger sq_gettop(HSQUIRRELVM v)
{
    return v->top - v->frameBase();
}
void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
    SQInteger target = v->frameBase() + std::max<SQInteger>(0, newtop);
    if (target < v->top)
        v->pop(v->top - target);
    else
    {
        v->ensureStack(target);
        while (v->top < target)
            v->push(Value());
    }
}
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
    v->ensureStack(v->top + nsize);
    return SQ_OK;
}
SQInteger sq_cmp(HSQUIRRELVM v)
{
    SQInteger r = 0;
    guarded(v, [&] { r = v->compare(slot(v, -2), slot(v, -1)); });
    return r;
}

/* ------------------------------------------------------------- object creation */

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
    UserDataObject* u = new (v->rt) UserDataObject(v->rt, size);
    v->push(Value(u, OT_USERDATA));
    return u->data;
}
void sq_newtable(HSQUIRRELVM v)
{
    v->push(Value(new (v->rt) TableObject(v->rt), OT_TABLE));
}
void sq_newtableex(HSQUIRRELVM v, SQInteger cap)
{
    v->push(Value(new (v->rt) TableObject(v->rt, cap), OT_TABLE));
}
void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
    v->push(Value(new (v->rt) ArrayObject(v->rt, size < 0 ? 0 : size), OT_ARRAY));
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
    NativeClosureObject* nc = new (v->rt) NativeClosureObject(v->rt, func);
    Value ncv(nc, OT_NATIVECLOSURE);
    SQInteger n = SQInteger(nfreevars);
    for (SQInteger i = n; i > 0; --i)
        nc->freeVars.push_back(slot(v, -i));
    v->pop(n);
    v->push(ncv);
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask)
{
    Value& o = slot(v, -1);
    if (o.type != OT_NATIVECLOSURE)
        return fail(v, "native closure expected");
    NativeClosureObject* nc = o.as<NativeClosureObject>();
    nc->paramCheck = nparamscheck;
    nc->typeMasks.clear();
    if (typemask)
    {
        // one mask per parameter; 'a|b' accepts either type, ' ' is ignored, '.' accepts any
        uint32_t mask = 0;
        for (const char* p = typemask; *p; ++p)
        {
            if (*p == ' ' || *p == '|')
                continue;
            uint32_t m = maskFor(*p);
            if (!m)
                return fail(v, "invalid typemask");
            mask |= m;
            const char* after = p + 1;
            while (*after == ' ')
                ++after;
            if (*after != '|')
            {
                nc->typeMasks.push_back(mask == 0xFFFFFFFFu ? 0 : mask);
                mask = 0;
            }
        }
        if (nparamscheck == SQ_MATCHTYPEMASKSTRING)
            nc->paramCheck = SQInteger(nc->typeMasks.size());
    }
    else if (nparamscheck == SQ_MATCHTYPEMASKSTRING)
    {
        nc->paramCheck = 0;
    }
    return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
    Value& f = slot(v, idx);
    Value& env = slot(v, -1);
    if (f.type != OT_CLOSURE && f.type != OT_NATIVECLOSURE)
        return fail(v, "the target is not a closure");
    if (env.type != OT_TABLE && env.type != OT_CLASS && env.type != OT_INSTANCE)
        return fail(v, "invalid environment");
    Value weak = v->weakRef(env);
    Value result;
    if (f.type == OT_CLOSURE)
    {
        ClosureObject* src = f.as<ClosureObject>();
        ClosureObject* c = new (v->rt) ClosureObject(v->rt, src->fn());
        result = Value(c, OT_CLOSURE);
        c->outers = src->outers;
        c->defaults = src->defaults;
        c->root = src->root;
        c->ownerClass = src->ownerClass;
        c->env = weak;
    }
    else
    {
        NativeClosureObject* src = f.as<NativeClosureObject>();
        NativeClosureObject* c = new (v->rt) NativeClosureObject(v->rt, src->function);
        result = Value(c, OT_NATIVECLOSURE);
        c->freeVars = src->freeVars;
        c->typeMasks = src->typeMasks;
        c->paramCheck = src->paramCheck;
        c->name = src->name;
        c->env = weak;
    }
    v->pop(1);
    v->push(result);
    return SQ_OK;
}

SQRESULT sq_setclosureroot(HSQUIRRELVM v, SQInteger idx)
{
    Value& f = slot(v, idx);
    Value& root = slot(v, -1);
    if (f.type != OT_CLOSURE)
        return fail(v, "closure expected");
    if (root.type != OT_TABLE)
        return fail(v, "invalid type");
    f.as<ClosureObject>()->root = root;
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_getclosureroot(HSQUIRRELVM v, SQInteger idx)
{
    Value& f = slot(v, idx);
    if (f.type != OT_CLOSURE)
        return fail(v, "closure expected");
    Value r = f.as<ClosureObject>()->root;
    v->push(r.isNull() ? v->rt->roottable : r);
    return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len)
{
    if (!s)
    {
        v->push(Value());
        return;
    }
    v->push(v->rt->intern(s, len < 0 ? std::strlen(s) : size_t(len)));
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f)
{
    v->push(Value(f));
}
void sq_pushinteger(HSQUIRRELVM v, SQInteger n)
{
    v->push(Value(n));
}
void sq_pushbool(HSQUIRRELVM v, SQBool b)
{
    v->push(Value::boolean(b != 0));
}
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p)
{
    v->push(Value::pointer(p));
}
void sq_pushnull(HSQUIRRELVM v)
{
    v->push(Value());
}

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx)
{
    return slot(v, idx).type;
}

SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx)
{
    Value r;
    SQRESULT res = guarded(v, [&] { r = v->typeOf(slot(v, idx)); });
    if (SQ_SUCCEEDED(res))
        v->push(r);
    return res;
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
    Value& o = slot(v, idx);
    switch (o.type)
    {
    case OT_STRING:
        return o.as<StringObject>()->size();
    case OT_TABLE:
        return o.as<TableObject>()->count();
    case OT_ARRAY:
        return SQInteger(o.as<ArrayObject>()->items.size());
    case OT_USERDATA:
        return SQInteger(o.as<UserDataObject>()->size);
    case OT_INSTANCE:
        return o.as<InstanceObject>()->userDataSize;
    case OT_CLASS:
        return o.as<ClassObject>()->userDataSize;
    default:
        fail(v, "wrong type");
        return -1;
    }
}

SQHash sq_gethash(HSQUIRRELVM v, SQInteger idx)
{
    Value& o = slot(v, idx);
    if (o.type == OT_STRING)
        return o.as<StringObject>()->hash;
    return SQHash(o.value.integer);
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
    Value& o = slot(v, idx);
    if (o.type != OT_CLASS)
        return fail(v, "wrong type(expected class or instance)");
    Value b = o.as<ClassObject>()->baseClass;
    v->push(b);
    return SQ_OK;
}

SQBool sq_instanceof(HSQUIRRELVM v)
{
    bool r = false;
    guarded(v, [&] { r = v->instanceOf(slot(v, -2), slot(v, -1)); });
    return r;
}

SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
    Value r;
    SQRESULT res = guarded(v, [&] { r = v->toString(slot(v, idx)); });
    if (SQ_SUCCEEDED(res))
        v->push(r);
    return res;
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
    *b = isFalse(slot(v, idx)) ? SQFalse : SQTrue;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c)
{
    Value& o = slot(v, idx);
    if (o.type != OT_STRING)
        return fail(v, "wrong type");
    *c = o.as<StringObject>()->c_str();
    return SQ_OK;
}

SQRESULT sq_getstringandsize(HSQUIRRELVM v, SQInteger idx, const SQChar** c, SQInteger* size)
{
    Value& o = slot(v, idx);
    if (o.type != OT_STRING)
        return fail(v, "wrong type");
    *c = o.as<StringObject>()->c_str();
    *size = o.as<StringObject>()->size();
    return SQ_OK;
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i)
{
    Value& o = slot(v, idx);
    if (o.type == OT_INTEGER)
        *i = o.i();
    else if (o.type == OT_FLOAT)
        *i = Value::floatToInt(o.f());
    else if (o.type == OT_BOOL)
        *i = o.value.boolean ? 1 : 0;
    else
        return SQ_ERROR;
    return SQ_OK;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f)
{
    Value& o = slot(v, idx);
    if (o.type == OT_INTEGER)
        *f = SQFloat(o.i());
    else if (o.type == OT_FLOAT)
        *f = o.f();
    else if (o.type == OT_BOOL)
        *f = o.value.boolean ? 1.0f : 0.0f;
    else
        return SQ_ERROR;
    return SQ_OK;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
    Value& o = slot(v, idx);
    if (o.type != OT_BOOL)
        return SQ_ERROR;
    *b = o.value.boolean ? SQTrue : SQFalse;
    return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread)
{
    Value& o = slot(v, idx);
    if (o.type != OT_THREAD)
        return fail(v, "wrong type");
    *thread = o.as<Vm>();
    return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p)
{
    Value& o = slot(v, idx);
    if (o.type != OT_USERPOINTER)
        return fail(v, "wrong type");
    *p = o.value.pointer;
    return SQ_OK;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag)
{
    Value& o = slot(v, idx);
    if (o.type != OT_USERDATA)
        return fail(v, "wrong type");
    if (p)
        *p = o.as<UserDataObject>()->data;
    if (typetag)
        *typetag = o.as<UserDataObject>()->typeTag;
    return SQ_OK;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
    Value& o = slot(v, idx);
    if (o.type == OT_USERDATA)
        o.as<UserDataObject>()->typeTag = typetag;
    else if (o.type == OT_CLASS)
        o.as<ClassObject>()->typeTag = typetag;
    else
        return fail(v, "invalid object type");
    return SQ_OK;
}

SQRESULT sq_getobjtypetag(const HSQOBJECT* o, SQUserPointer* typetag)
{
    const Value& val = asValue(*o);
    switch (val.type)
    {
    case OT_USERDATA:
        *typetag = val.as<UserDataObject>()->typeTag;
        return SQ_OK;
    case OT_CLASS:
        *typetag = val.as<ClassObject>()->typeTag;
        return SQ_OK;
    case OT_INSTANCE:
        *typetag = val.as<InstanceObject>()->cls()->typeTag;
        return SQ_OK;
    default:
        return SQ_ERROR;
    }
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag)
{
    if (SQ_FAILED(sq_getobjtypetag(&slot(v, idx), typetag)))
        return fail(v, "invalid object type");
    return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
    Value& o = slot(v, idx);
    if (o.type == OT_USERDATA)
        o.as<UserDataObject>()->hook = hook;
    else if (o.type == OT_INSTANCE)
        o.as<InstanceObject>()->hook = hook;
    else if (o.type == OT_CLASS)
        o.as<ClassObject>()->hook = hook;
}

SQRELEASEHOOK sq_getreleasehook(HSQUIRRELVM v, SQInteger idx)
{
    Value& o = slot(v, idx);
    if (o.type == OT_USERDATA)
        return o.as<UserDataObject>()->hook;
    if (o.type == OT_INSTANCE)
        return o.as<InstanceObject>()->hook;
    if (o.type == OT_CLASS)
        return o.as<ClassObject>()->hook;
    return nullptr;
}

SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize)
{
    auto& s = v->rt->scratch;
    if (minsize < 0)
        minsize = 0;
    if (SQInteger(s.size()) < minsize + 1)
        s.resize(size_t(minsize + 1) * 2);
    if (s.empty())
        s.resize(64);
    return s.data();
}

SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi)
{
    SQInteger n = SQInteger(v->frames.size());
    if (level < 0 || level >= n)
        return fail(v, "invalid level");
    const Frame& fr = v->frames[size_t(n - 1 - level)];
    if (fr.native)
        return fail(v, "the object is not a closure");
    FunctionProto* p = static_cast<ClosureObject*>(fr.callee)->fn();
    fi->funcid = p;
    fi->name = p->name.type == OT_STRING ? p->name.as<StringObject>()->c_str() : "unknown";
    fi->source = p->source.type == OT_STRING ? p->source.as<StringObject>()->c_str() : "unknown";
    fi->line = p->lines.empty() ? 0 : p->lines.front().line;
    return SQ_OK;
}

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQInteger* nparams, SQInteger* nfreevars)
{
    Value& o = slot(v, idx);
    if (o.type == OT_CLOSURE)
    {
        FunctionProto* p = o.as<ClosureObject>()->fn();
        *nparams = p->paramCount;
        *nfreevars = SQInteger(p->outers.size());
        return SQ_OK;
    }
    if (o.type == OT_NATIVECLOSURE)
    {
        *nparams = o.as<NativeClosureObject>()->paramCheck;
        *nfreevars = SQInteger(o.as<NativeClosureObject>()->freeVars.size());
        return SQ_OK;
    }
    return fail(v, "the object is not a closure");
}

SQRESULT sq_getclosurename(HSQUIRRELVM v, SQInteger idx)
{
    Value& o = slot(v, idx);
    if (o.type == OT_CLOSURE)
    {
        Value n = o.as<ClosureObject>()->fn()->name;
        v->push(n);
        return SQ_OK;
    }
    if (o.type == OT_NATIVECLOSURE)
    {
        Value n = o.as<NativeClosureObject>()->name;
        v->push(n);
        return SQ_OK;
    }
    return fail(v, "the target is not a closure");
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name)
{
    Value& o = slot(v, idx);
    if (o.type != OT_NATIVECLOSURE)
        return fail(v, "the object is not a nativeclosure");
    o.as<NativeClosureObject>()->name = v->rt->intern(name);
    return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
    Value& o = slot(v, idx);
    if (o.type != OT_INSTANCE)
        return fail(v, "the object is not a class instance");
    o.as<InstanceObject>()->userPointer = p;
    return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag,
                          SQBool throwerror)
{
    Value& o = slot(v, idx);
    if (o.type != OT_INSTANCE)
    {
        if (throwerror)
            return fail(v, "the object is not a class instance");
        return SQ_ERROR;
    }
    InstanceObject* inst = o.as<InstanceObject>();
    if (typetag)
    {
        bool found = false;
        for (ClassObject* c = inst->cls(); c; c = c->base())
            if (c->typeTag == typetag)
                found = true;
        if (!found)
        {
            if (throwerror)
                return fail(v, "invalid type tag");
            return SQ_ERROR;
        }
    }
    *p = inst->userPointer;
    return SQ_OK;
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
    Value& o = slot(v, idx);
    if (o.type != OT_CLASS)
        return fail(v, "the object is not a class");
    if (o.as<ClassObject>()->locked)
        return fail(v, "the class is locked");
    o.as<ClassObject>()->userDataSize = udsize;
    return SQ_OK;
}

SQRESULT sq_sealclass(HSQUIRRELVM v, SQInteger idx)
{
    Value& o = slot(v, idx);
    if (o.type != OT_CLASS)
        return fail(v, "the object is not a class");
    o.as<ClassObject>()->locked = true;
    o.as<ClassObject>()->sealed = true;
    return SQ_OK;
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
    ClassObject* base = nullptr;
    if (hasbase)
    {
        Value& b = slot(v, -1);
        if (b.type != OT_CLASS)
            return fail(v, "invalid base type");
        base = b.as<ClassObject>();
    }
    Value c(new (v->rt) ClassObject(v->rt, base), OT_CLASS);
    if (hasbase)
        v->pop(1);
    v->push(c);
    return SQ_OK;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
    Value& c = slot(v, idx);
    if (c.type != OT_CLASS)
        return fail(v, "the object is not a class");
    v->push(Value(InstanceObject::create(v->rt, c.as<ClassObject>()), OT_INSTANCE));
    return SQ_OK;
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
    Value& c = slot(v, idx);
    if (c.type != OT_CLASS)
        return fail(v, "wrong type");
    if (c.as<ClassObject>()->sealed)
        return fail(v, "the class is locked");
    Value val = slot(v, -1);
    Value key = slot(v, -2);
    v->pop(2);
    if (key.isNull())
    {
        Value old = c.as<ClassObject>()->attributes;
        c.as<ClassObject>()->attributes = val;
        v->push(old);
        return SQ_OK;
    }
    Value* a = c.as<ClassObject>()->attributesOf(key);
    if (!a)
        return fail(v, "wrong index");
    Value old = *a;
    *a = val;
    v->push(old);
    return SQ_OK;
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
    Value& c = slot(v, idx);
    if (c.type != OT_CLASS)
        return fail(v, "wrong type");
    Value key = slot(v, -1);
    v->pop(1);
    if (key.isNull())
    {
        v->push(c.as<ClassObject>()->attributes);
        return SQ_OK;
    }
    Value* a = c.as<ClassObject>()->attributesOf(key);
    if (!a)
        return fail(v, "wrong index");
    Value r = *a;
    v->push(r);
    return SQ_OK;
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
    Value& o = slot(v, idx);
    if (o.type != OT_INSTANCE)
        return fail(v, "the object is not a class instance");
    Value c = o.as<InstanceObject>()->classRef;
    v->push(c);
    return SQ_OK;
}

void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
    Value w = v->weakRef(slot(v, idx));
    v->push(w);
}

SQRESULT sq_getmemberhandle(HSQUIRRELVM v, SQInteger idx, HSQMEMBERHANDLE* handle)
{
    Value& c = slot(v, idx);
    if (c.type != OT_CLASS)
        return fail(v, "wrong type");
    Value key = slot(v, -1);
    v->pop(1);
    Value* code = c.as<ClassObject>()->members->find(key);
    if (!code)
        return fail(v, "wrong index");
    handle->isStatic = ClassObject::isField(code->i()) ? SQFalse : SQTrue;
    handle->index = ClassObject::indexOf(code->i());
    return SQ_OK;
}

static Value* memberByHandle(HSQUIRRELVM v, Value& o, const HSQMEMBERHANDLE* h)
{
    if (o.type == OT_INSTANCE)
    {
        InstanceObject* inst = o.as<InstanceObject>();
        if (h->isStatic)
        {
            if (h->index < SQInteger(inst->cls()->shared.size()))
                return &inst->cls()->shared[size_t(h->index)];
        }
        else if (h->index < SQInteger(inst->fields.size()))
        {
            return &inst->fields[size_t(h->index)];
        }
    }
    else if (o.type == OT_CLASS)
    {
        ClassObject* c = o.as<ClassObject>();
        auto& vec = h->isStatic ? c->shared : c->fieldDefaults;
        if (h->index < SQInteger(vec.size()))
            return &vec[size_t(h->index)];
    }
    fail(v, "wrong type");
    return nullptr;
}

SQRESULT sq_getbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle)
{
    Value* m = memberByHandle(v, slot(v, idx), handle);
    if (!m)
        return SQ_ERROR;
    Value r = *m;
    v->push(r);
    return SQ_OK;
}

SQRESULT sq_setbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE* handle)
{
    Value* m = memberByHandle(v, slot(v, idx), handle);
    if (!m)
        return SQ_ERROR;
    *m = slot(v, -1);
    v->pop(1);
    return SQ_OK;
}

/* ------------------------------------------------------------- object manipulation */

void sq_pushroottable(HSQUIRRELVM v)
{
    v->push(v->rt->roottable);
}
void sq_pushregistrytable(HSQUIRRELVM v)
{
    v->push(v->rt->registry);
}
void sq_pushconsttable(HSQUIRRELVM v)
{
    v->push(v->rt->consttable);
}

SQRESULT sq_setroottable(HSQUIRRELVM v)
{
    Value& o = slot(v, -1);
    if (o.type != OT_TABLE && o.type != OT_NULL)
        return fail(v, "invalid type, expected table");
    v->rt->roottable = o;
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
    Value& o = slot(v, -1);
    if (o.type != OT_TABLE)
        return fail(v, "invalid type, expected table");
    v->rt->consttable = o;
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    if (sq_gettop(v) < 3)
        return fail(v, "not enough params in the stack");
    Value self = slot(v, idx);
    Value key = slot(v, -2), val = slot(v, -1);
    SQRESULT r = guarded(v, [&] { v->newSlot(self, key, val, bstatic != 0); });
    v->pop(2);
    return r;
}

SQRESULT sq_createslot(HSQUIRRELVM v, SQInteger idx)
{
    return sq_newslot(v, idx, SQFalse);
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    Value self = slot(v, idx);
    Value key = slot(v, -1);
    v->pop(1);
    Value old;
    SQRESULT r = guarded(v, [&] { old = v->deleteSlot(self, key); });
    if (SQ_SUCCEEDED(r) && pushval)
        v->push(old);
    return r;
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    Value self = slot(v, idx);
    Value key = slot(v, -1);
    v->pop(1);
    if (self.type != OT_TABLE)
        return fail(v, "table expected");
    Value old;
    if (self.as<TableObject>()->get(key, old))
        self.as<TableObject>()->remove(key);
    if (pushval)
        v->push(old);
    return SQ_OK;
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
    Value self = slot(v, idx);
    Value key = slot(v, -2), val = slot(v, -1);
    v->pop(2);
    return guarded(v, [&] { v->set(self, key, val); });
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
    Value self = slot(v, idx);
    Value key = slot(v, -1);
    v->pop(1);
    Value out;
    SQRESULT r = guarded(v, [&] { v->getOrRaise(self, key, out); });
    if (SQ_SUCCEEDED(r))
        v->push(out);
    return r;
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
    Value self = slot(v, idx);
    Value key = slot(v, -1);
    v->pop(1);
    Value out;
    bool found = false;
    SQRESULT r = guarded(v,
                         [&]
                         {
                             switch (self.type)
                             {
                             case OT_TABLE:
                             case OT_ARRAY:
                             case OT_INSTANCE:
                             case OT_CLASS:
                                 found = v->get(self, key, out, true);
                                 break;
                             default:
                                 v->raise("rawget works only on array/table/instance and class");
                             }
                         });
    if (SQ_FAILED(r))
        return r;
    if (!found)
        return fail(v, "the index doesn't exist");
    v->push(out);
    return SQ_OK;
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
    Value self = slot(v, idx);
    Value key = slot(v, -2), val = slot(v, -1);
    v->pop(2);
    return guarded(v,
                   [&]
                   {
                       switch (self.type)
                       {
                       case OT_TABLE:
                           v->newSlot(self, key, val, false, true);
                           break;
                       case OT_CLASS:
                       case OT_INSTANCE:
                       case OT_ARRAY:
                           v->set(self, key, val, true);
                           break;
                       default:
                           v->raise("rawset works only on array/table/class and instance");
                       }
                   });
}

static SQRESULT newMemberImpl(HSQUIRRELVM v, SQInteger idx, SQBool bstatic, bool raw)
{
    Value self = slot(v, idx);
    if (self.type != OT_CLASS)
        return fail(v, "new member only works with classes");
    Value attrs = slot(v, -1), val = slot(v, -2), key = slot(v, -3);
    v->pop(3);
    ClassObject* c = self.as<ClassObject>();
    return guarded(v,
                   [&]
                   {
                       Value fn;
                       if (!raw && c->findMember(v->rt->names.newmember, fn) &&
                           (fn.type == OT_CLOSURE || fn.type == OT_NATIVECLOSURE))
                       {
                           v->call(fn, self, {key, val, attrs, Value::boolean(bstatic != 0)});
                           return;
                       }
                       if (c->locked &&
                           (c->sealed || (val.type != OT_CLOSURE && val.type != OT_NATIVECLOSURE)))
                           v->raise("trying to modify a class that has already been instantiated");
                       if (val.type == OT_CLOSURE)
                           val.as<ClosureObject>()->ownerClass = self;
                       c->newMember(key, val, attrs, bstatic != 0);
                   });
}

SQRESULT sq_newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    return newMemberImpl(v, idx, bstatic, false);
}
SQRESULT sq_rawnewmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    return newMemberImpl(v, idx, bstatic, true);
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
    Value& a = slot(v, idx);
    if (a.type != OT_ARRAY)
        return fail(v, "wrong type");
    a.as<ArrayObject>()->items.push_back(slot(v, -1));
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    Value& a = slot(v, idx);
    if (a.type != OT_ARRAY)
        return fail(v, "wrong type");
    auto& items = a.as<ArrayObject>()->items;
    if (items.empty())
        return fail(v, "empty array");
    Value last = std::move(items.back());
    items.pop_back();
    if (pushval)
        v->push(last);
    return SQ_OK;
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
    Value& a = slot(v, idx);
    if (a.type != OT_ARRAY)
        return fail(v, "wrong type");
    if (newsize < 0)
        return fail(v, "negative size");
    a.as<ArrayObject>()->items.resize(size_t(newsize));
    return SQ_OK;
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
    Value& a = slot(v, idx);
    if (a.type != OT_ARRAY)
        return fail(v, "wrong type");
    auto& items = a.as<ArrayObject>()->items;
    for (size_t i = 0, j = items.size(); i + 1 < j; ++i, --j)
        std::swap(items[i], items[j - 1]);
    return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
    Value& a = slot(v, idx);
    if (a.type != OT_ARRAY)
        return fail(v, "wrong type");
    auto& items = a.as<ArrayObject>()->items;
    if (itemidx < 0 || itemidx >= SQInteger(items.size()))
        return fail(v, "index out of range");
    items.erase(items.begin() + itemidx);
    return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
    Value& a = slot(v, idx);
    if (a.type != OT_ARRAY)
        return fail(v, "wrong type");
    auto& items = a.as<ArrayObject>()->items;
    if (destpos < 0 || destpos > SQInteger(items.size()))
        return fail(v, "index out of range");
    items.insert(items.begin() + destpos, slot(v, -1));
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
    Value self = slot(v, idx);
    Value d = slot(v, -1);
    if (d.type != OT_TABLE && d.type != OT_NULL)
        return fail(v, "invalid type");
    if (self.type == OT_TABLE)
    {
        for (Value p = d; p.type == OT_TABLE; p = p.as<TableObject>()->delegate)
            if (p.obj() == self.obj())
                return fail(v, "delegate cycle");
        self.as<TableObject>()->delegate = d;
    }
    else if (self.type == OT_USERDATA)
    {
        self.as<UserDataObject>()->delegate = d;
    }
    else
    {
        return fail(v, "wrong type");
    }
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
    Value& self = slot(v, idx);
    if (self.type == OT_TABLE)
    {
        Value d = self.as<TableObject>()->delegate;
        v->push(d);
    }
    else if (self.type == OT_USERDATA)
    {
        Value d = self.as<UserDataObject>()->delegate;
        v->push(d);
    }
    else
    {
        return fail(v, "wrong type");
    }
    return SQ_OK;
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
    Value self = slot(v, idx);
    Value r;
    SQRESULT res = guarded(v, [&] { r = v->cloneValue(self); });
    if (SQ_SUCCEEDED(res))
        v->push(r);
    return res;
}

SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    Value self = slot(v, idx);
    Value val = slot(v, -1);
    if (self.type == OT_CLOSURE)
    {
        ClosureObject* c = self.as<ClosureObject>();
        if (nval >= c->outers.size())
            return fail(v, "invalid free var index");
        c->outers[size_t(nval)].as<OuterObject>()->get() = val;
    }
    else if (self.type == OT_NATIVECLOSURE)
    {
        NativeClosureObject* c = self.as<NativeClosureObject>();
        if (nval >= c->freeVars.size())
            return fail(v, "invalid free var index");
        c->freeVars[size_t(nval)] = val;
    }
    else
    {
        return fail(v, "invalid free var index");
    }
    v->pop(1);
    return SQ_OK;
}

const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    Value self = slot(v, idx);
    if (self.type == OT_CLOSURE)
    {
        ClosureObject* c = self.as<ClosureObject>();
        if (nval >= c->outers.size())
            return nullptr;
        v->push(c->outers[size_t(nval)].as<OuterObject>()->get());
        return c->fn()->outers[size_t(nval)].name.as<StringObject>()->c_str();
    }
    if (self.type == OT_NATIVECLOSURE)
    {
        NativeClosureObject* c = self.as<NativeClosureObject>();
        if (nval >= c->freeVars.size())
            return nullptr;
        v->push(c->freeVars[size_t(nval)]);
        return "@NATIVE";
    }
    return nullptr;
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
    Value self = slot(v, idx);
    Value iter = slot(v, -1);
    SQInteger pos = iter.isNull() ? 0 : iter.toInt();
    Value k, val;
    switch (self.type)
    {
    case OT_TABLE:
        pos = self.as<TableObject>()->next(pos, k, val);
        break;
    case OT_ARRAY:
    {
        auto& items = self.as<ArrayObject>()->items;
        if (pos >= SQInteger(items.size()))
            pos = -1;
        else
        {
            k = Value(pos);
            val = items[size_t(pos)];
            pos++;
        }
        break;
    }
    case OT_CLASS:
    {
        pos = self.as<ClassObject>()->members->next(pos, k, val);
        if (pos >= 0)
            self.as<ClassObject>()->findMember(k, val);
        break;
    }
    case OT_INSTANCE:
    {
        pos = self.as<InstanceObject>()->cls()->members->next(pos, k, val);
        if (pos >= 0)
            v->get(self, k, val, true);
        break;
    }
    default:
        return fail(v, "cannot iterate");
    }
    if (pos < 0)
        return SQ_ERROR;
    v->pop(1);
    v->push(Value(pos));
    v->push(k);
    v->push(val);
    return SQ_OK;
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
    Value& o = slot(v, idx);
    if (o.type != OT_WEAKREF)
        return fail(v, "the object must be a weakref");
    Value r = o.as<WeakRefObject>()->get();
    v->push(r);
    return SQ_OK;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
    Value& o = slot(v, idx);
    if (o.type == OT_TABLE)
        o.as<TableObject>()->clear();
    else if (o.type == OT_ARRAY)
        o.as<ArrayObject>()->items.clear();
    else
        return fail(v, "clear only works on table and array");
    return SQ_OK;
}

/* ------------------------------------------------------------- calls */

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
    SQInteger fn = v->top - params - 1;
    if (fn < v->frameBase())
        return fail(v, "not enough params in the stack");
    Value callee = v->stack[size_t(fn)];
    SQInteger savedState = v->state;
    if (v->state == SQ_VMSTATE_IDLE)
        v->state = SQ_VMSTATE_RUNNING;
    if (v->nesting == 0)
        v->errorReported = false;
    bool ok = v->protectedCall(fn, params, raiseerror != 0);
    if (v->state == SQ_VMSTATE_SUSPENDED)
        return SQ_OK;
    if (v->frames.empty())
        v->state = savedState == SQ_VMSTATE_SUSPENDED ? SQ_VMSTATE_IDLE : savedState;
    if (!ok)
    {
        v->push(callee);
        return SQ_ERROR;
    }
    Value result = std::move(v->stack[size_t(fn)]);
    v->stack[size_t(fn)] = callee;
    if (retval)
        v->push(result);
    return SQ_OK;
}

SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
    Value& g = slot(v, -1);
    if (g.type != OT_GENERATOR)
        return fail(v, "only generators can be resumed");
    Value gen = g;
    Value r;
    SQRESULT res = guarded(v, [&] { r = v->resumeGenerator(gen.as<GeneratorObject>()); });
    if (SQ_FAILED(res))
    {
        if (raiseerror)
            v->callErrorHandler();
        return res;
    }
    if (retval)
        v->push(r);
    return SQ_OK;
}

SQRESULT sq_tailcall(HSQUIRRELVM v, SQInteger nparams)
{
    // Calls the function and returns its result as the caller's: the native returns 1 after this.
    SQRESULT r = sq_call(v, nparams, SQTrue, SQTrue);
    if (SQ_FAILED(r))
        return r;
    Value result = slot(v, -1);
    v->pop(2);
    v->push(result);
    return 1;
}

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
    SQInteger n = SQInteger(v->frames.size());
    if (SQInteger(level) >= n)
        return nullptr;
    const Frame& fr = v->frames[size_t(n - 1 - SQInteger(level))];
    if (fr.native)
        return nullptr;
    ClosureObject* c = static_cast<ClosureObject*>(fr.callee);
    FunctionProto* p = c->fn();
    if (idx < c->outers.size())
    {
        v->push(c->outers[size_t(idx)].as<OuterObject>()->get());
        return p->outers[size_t(idx)].name.as<StringObject>()->c_str();
    }
    idx -= c->outers.size();
    int pcNow = int(fr.pc - p->code.data()) - 1;
    // locals in scope at the current instruction, 'this' first
    std::vector<const LocalInfo*> live;
    for (const LocalInfo& l : p->locals)
    {
        if (l.startPc <= pcNow && pcNow < l.endPc)
            live.push_back(&l);
    }
    std::sort(live.begin(), live.end(),
              [](const LocalInfo* a, const LocalInfo* b) { return a->slot < b->slot; });
    if (idx >= live.size())
        return nullptr;
    const LocalInfo* l = live[size_t(idx)];
    v->push(v->stack[size_t(fr.base + l->slot)]);
    return l->name.as<StringObject>()->c_str();
}

SQRESULT sq_getcallee(HSQUIRRELVM v)
{
    if (v->frames.empty())
        return fail(v, "no closure in the calls stack");
    const Frame& fr = v->frames.back();
    v->push(Value(fr.callee, fr.callee->kind));
    return SQ_OK;
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err)
{
    v->lastError = v->rt->intern(err);
    return SQ_ERROR;
}

SQRESULT sq_throwobject(HSQUIRRELVM v)
{
    v->lastError = slot(v, -1);
    v->pop(1);
    return SQ_ERROR;
}

void sq_reseterror(HSQUIRRELVM v)
{
    v->lastError.setNull();
}

SQRESULT sq_getlasterror(HSQUIRRELVM v)
{
    Value e = v->lastError;
    v->push(e);
    return SQ_OK;
}

/* ------------------------------------------------------------- raw objects */

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po)
{
    if (!validIndex(v, idx))
        return fail(v, "invalid index");
    *po = slot(v, idx);
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj)
{
    v->push(asValue(obj));
}

void sq_addref(HSQUIRRELVM, HSQOBJECT* po)
{
    if (isCounted(po->type))
        po->value.object->refs++;
}

SQBool sq_release(HSQUIRRELVM, HSQOBJECT* po)
{
    if (!isCounted(po->type))
        return SQTrue;
    GcObject* o = po->value.object;
    bool last = o->refs == 1;
    GcObject::release(o);
    return last ? SQTrue : SQFalse;
}

SQUnsignedInteger sq_getrefcount(HSQUIRRELVM, HSQOBJECT* po)
{
    return isCounted(po->type) ? po->value.object->refs : 0;
}

void sq_resetobject(HSQOBJECT* po)
{
    po->type = OT_NULL;
    po->value.integer = 0;
}

const SQChar* sq_objtostring(const HSQOBJECT* o)
{
    return o->type == OT_STRING ? asValue(*o).as<StringObject>()->c_str() : nullptr;
}
SQBool sq_objtobool(const HSQOBJECT* o)
{
    return isFalse(asValue(*o)) ? SQFalse : SQTrue;
}
SQInteger sq_objtointeger(const HSQOBJECT* o)
{
    return o->type == OT_INTEGER ? o->value.integer
           : o->type == OT_FLOAT ? Value::floatToInt(o->value.number)
                                 : 0;
}
SQFloat sq_objtofloat(const HSQOBJECT* o)
{
    return o->type == OT_FLOAT ? o->value.number : o->type == OT_INTEGER ? SQFloat(o->value.integer) : 0;
}
SQUserPointer sq_objtouserpointer(const HSQOBJECT* o)
{
    return o->type == OT_USERPOINTER ? o->value.pointer : nullptr;
}

/* ------------------------------------------------------------- gc */

SQInteger sq_collectgarbage(HSQUIRRELVM v)
{
    return v->rt->collect();
}

SQRESULT sq_resurrectunreachable(HSQUIRRELVM v)
{
    Value arr;
    v->rt->collect(&arr);
    if (arr.as<ArrayObject>()->items.empty())
        v->push(Value());
    else
        v->push(arr);
    return SQ_OK;
}

/* ------------------------------------------------------------- serialization */

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up)
{
    Value& o = slot(v, -1);
    if (o.type != OT_CLOSURE)
        return fail(v, "closure expected");
    ClosureObject* c = o.as<ClosureObject>();
    if (!c->outers.empty())
        return fail(v, "a closure with free variables bound cannot be serialized");
    std::string error;
    if (!ProtoSerializer::write(v, c->fn(), writef, up, error))
        return fail(v, error.c_str());
    return SQ_OK;
}

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up)
{
    Value proto;
    std::string error;
    bool ok;
    try
    {
        ok = ProtoSerializer::read(v, readf, up, proto, error);
    }
    catch (std::exception&)
    {
        ok = false;
        error = "invalid or corrupted closure stream";
    }
    if (!ok)
        return fail(v, error.c_str());
    FunctionProto* p = proto.as<FunctionProto>();
    if (!p->outers.empty())
        return fail(v, "invalid or corrupted closure stream");
    ClosureObject* c = new (v->rt) ClosureObject(v->rt, p);
    c->root = v->rt->roottable;
    v->push(Value(c, OT_CLOSURE));
    return SQ_OK;
}

/* ------------------------------------------------------------- debug */

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si)
{
    SQInteger n = SQInteger(v->frames.size());
    if (level < 0 || level >= n)
        return SQ_ERROR;
    const Frame& fr = v->frames[size_t(n - 1 - level)];
    if (fr.native)
    {
        NativeClosureObject* nc = static_cast<NativeClosureObject*>(fr.callee);
        si->funcname = nc->name.type == OT_STRING ? nc->name.as<StringObject>()->c_str() : "unknown";
        si->source = "NATIVE";
        si->line = -1;
        return SQ_OK;
    }
    FunctionProto* p = static_cast<ClosureObject*>(fr.callee)->fn();
    si->funcname = p->name.type == OT_STRING ? p->name.as<StringObject>()->c_str() : "unknown";
    si->source = p->source.type == OT_STRING ? p->source.as<StringObject>()->c_str() : "unknown";
    int pc = int(fr.pc - p->code.data()) - 1;
    si->line = p->lineAt(pc < 0 ? 0 : pc);
    return SQ_OK;
}

void sq_setdebughook(HSQUIRRELVM v)
{
    v->rt->debugHook = slot(v, -1);
    v->pop(1);
}

void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook)
{
    v->rt->nativeDebugHook = hook;
}
