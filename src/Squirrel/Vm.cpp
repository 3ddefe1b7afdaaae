#include <Squirrel/Vm.h>

#include <Squirrel/ArrayObject.h>
#include <Squirrel/ClassObject.h>
#include <Squirrel/InstanceObject.h>
#include <Squirrel/StringObject.h>
#include <Squirrel/UserDataObject.h>
#include <Squirrel/WeakRefObject.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace SquirrelEngine
{

namespace
{
constexpr size_t kMaxFrames = 100000;
constexpr int kMaxNesting = 2000;
// Natives and string concatenation work in proportion to their operands' size; under a budget
// that work costs steps too, or one step could take seconds.
constexpr SQInteger kBytesPerStep = 256;
constexpr SQInteger kItemsPerStep = 16;
constexpr uintptr_t kNativeStackBudget = 3u << 20;
constexpr SQInteger kNativeReserve = 32;

// Bounds recursion through C (metamethods, natives calling back into scripts): by the C stack
// actually used since the outermost entry into any VM of the runtime, and by a depth cap.
struct NestingGuard
{
    Vm* vm;
    explicit NestingGuard(Vm* v) : vm(v)
    {
        char marker;
        uintptr_t here = reinterpret_cast<uintptr_t>(&marker);
        Runtime* rt = vm->rt;
        if (rt->nativeDepth == 0)
            rt->stackBase = here;
        // a distance beyond any real stack means the marker is elsewhere (a sanitizer's fake stack)
        uintptr_t used = rt->stackBase > here ? rt->stackBase - here : 0;
        bool tooDeep =
            vm->nesting + 1 > kMaxNesting || (used > kNativeStackBudget && used < (uintptr_t(1) << 30));
        if (tooDeep)
            vm->raise("Native stack overflow");
        ++vm->nesting;
        ++rt->nativeDepth;
    }
    ~NestingGuard()
    {
        --vm->nesting;
        --vm->rt->nativeDepth;
    }
};
} // namespace

Vm::Vm(Runtime* r) : GcObject(r, OT_THREAD, true), rt(r)
{
    stack.resize(64);
}

Vm::~Vm()
{
    closeOuters(0);
}

void Vm::visitChildren(const std::function<void(const Value&)>& visit)
{
    for (SQInteger i = 0; i < SQInteger(stack.size()); ++i)
        visit(stack[size_t(i)]);
    visit(lastError);
    visit(threadFunction);
    visit(transfer);
}

void Vm::dropChildren()
{
    closeOuters(0);
    frames.clear();
    handlers.clear();
    for (Value& v : stack)
        v.setNull();
    top = 0;
    lastError.setNull();
    threadFunction.setNull();
    transfer.setNull();
}

void Vm::ensureStack(SQInteger needed)
{
    if (needed <= SQInteger(stack.size()))
        return;
    size_t n = stack.size() * 2;
    while (SQInteger(n) < needed)
        n *= 2;
    stack.resize(n);
}

void Vm::pop(SQInteger n)
{
    while (n-- > 0 && top > 0)
        stack[size_t(--top)].setNull();
}

// ------------------------------------------------------------------ errors

void Vm::raise(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    lastError = rt->intern(buf);
    throw ScriptError{};
}

void Vm::raiseValue(const Value& v)
{
    lastError = v;
    throw ScriptError{};
}

std::string Vm::describeKey(const Value& key)
{
    char buf[64];
    switch (key.type)
    {
    case OT_STRING:
        return std::string(key.as<StringObject>()->c_str(),
                           size_t(std::min<SQInteger>(50, key.as<StringObject>()->size())));
    case OT_INTEGER:
        std::snprintf(buf, sizeof buf, "%" PRId64, key.i());
        return buf;
    case OT_FLOAT:
        std::snprintf(buf, sizeof buf, "%g", double(key.f()));
        return buf;
    default:
        return typeName(key.type);
    }
}

// ------------------------------------------------------------------ outers

OuterObject* Vm::findOuter(SQInteger slot)
{
    OuterObject** p = &openOuters;
    while (*p && (*p)->slot > slot)
        p = &(*p)->nextOpen;
    if (*p && (*p)->slot == slot)
        return *p;
    OuterObject* o = new (rt) OuterObject(rt, this, &stack, slot);
    o->nextOpen = *p;
    *p = o;
    return o;
}

void Vm::closeOuters(SQInteger fromSlot)
{
    while (openOuters && openOuters->slot >= fromSlot)
    {
        OuterObject* o = openOuters;
        openOuters = o->nextOpen;
        o->closed = stack[size_t(o->slot)];
        o->owner = nullptr;
        o->storage = nullptr;
        o->nextOpen = nullptr;
    }
}

// ------------------------------------------------------------------ indexing

bool Vm::findMeta(const Value& self, const Value& name, Value& fn)
{
    switch (self.type)
    {
    case OT_TABLE:
    {
        TableObject* d = self.as<TableObject>()->delegate.isNull()
                             ? nullptr
                             : self.as<TableObject>()->delegate.as<TableObject>();
        int guard = 0;
        while (d && guard++ < 64)
        {
            if (d->get(name, fn))
                return true;
            d = d->delegate.isNull() ? nullptr : d->delegate.as<TableObject>();
        }
        return false;
    }
    case OT_USERDATA:
    {
        const Value& d = self.as<UserDataObject>()->delegate;
        return d.type == OT_TABLE && d.as<TableObject>()->get(name, fn);
    }
    case OT_INSTANCE:
        return self.as<InstanceObject>()->cls()->findMember(name, fn);
    default:
        return false;
    }
}

bool Vm::getDefaultDelegate(const Value& self, const Value& key, Value& out)
{
    SQObjectType t = self.type == OT_NATIVECLOSURE ? OT_CLOSURE : self.type;
    const Value& d = rt->delegates[Runtime::typeBit(t)];
    return d.type == OT_TABLE && d.as<TableObject>()->get(key, out);
}

// _get and _set signal a missing key by throwing null; any other error propagates.
bool Vm::callSlotMeta(const Value& fn, const Value& self, std::initializer_list<Value> args, Value* out)
{
    size_t savedFrames = frames.size();
    size_t savedHandlers = handlers.size();
    SQInteger savedTop = top;
    bool savedMode = raiseErrorMode;
    raiseErrorMode = false;
    try
    {
        Value result = call(fn, self, args);
        if (out)
            *out = result;
        raiseErrorMode = savedMode;
        return true;
    }
    catch (ScriptError&)
    {
        raiseErrorMode = savedMode;
        if (!lastError.isNull())
            throw;
        frames.resize(savedFrames);
        handlers.resize(savedHandlers);
        pop(top - savedTop);
        return false;
    }
}

bool Vm::callGetMeta(const Value& fn, const Value& self, const Value& key, Value& out)
{
    return callSlotMeta(fn, self, {key}, &out);
}

// Containers hand out the target of a weak reference they hold, not the reference itself.
// Operations that can run script code (metamethods) may grow and move the stack, so they copy
// any argument that refers into it before the first call and never touch the reference after.
bool Vm::get(const Value& self, const Value& key, Value& out, bool raw)
{
    SQObjectType selfType = self.type;
    if (!lookup(self, key, out, raw))
        return false;
    if (out.type == OT_WEAKREF && selfType != OT_WEAKREF)
        out = out.as<WeakRefObject>()->get();
    return true;
}

bool Vm::lookup(const Value& self, const Value& key, Value& out, bool raw)
{
    switch (self.type)
    {
    case OT_TABLE:
    {
        TableObject* t = self.as<TableObject>();
        if (t->get(key, out))
            return true;
        if (raw)
            return false;
        int guard = 0;
        for (TableObject* d = t->delegate.isNull() ? nullptr : t->delegate.as<TableObject>();
             d && guard++ < 64; d = d->delegate.isNull() ? nullptr : d->delegate.as<TableObject>())
        {
            if (d->get(key, out))
                return true;
        }
        if (getDefaultDelegate(self, key, out))
            return true;
        Value fn;
        if (findMeta(self, rt->names.get, fn))
            return callGetMeta(fn, self, key, out);
        return false;
    }
    case OT_ARRAY:
    {
        if (key.isNumber())
        {
            SQInteger i = key.toInt();
            auto& items = self.as<ArrayObject>()->items;
            if (i >= 0 && i < SQInteger(items.size()))
            {
                out = items[size_t(i)];
                return true;
            }
            return false;
        }
        break;
    }
    case OT_STRING:
    {
        if (key.isNumber())
        {
            SQInteger i = key.toInt();
            StringObject* s = self.as<StringObject>();
            if (i < 0)
                i += s->size(); // negative indexes count from the end
            if (i >= 0 && i < s->size())
            {
                out = Value(SQInteger(static_cast<signed char>(s->chars[i])));
                return true;
            }
            return false;
        }
        break;
    }
    case OT_INSTANCE:
    {
        InstanceObject* inst = self.as<InstanceObject>();
        Value* code = inst->cls()->members->find(key);
        if (code)
        {
            SQInteger c = code->i();
            out = ClassObject::isField(c) ? inst->fields[size_t(ClassObject::indexOf(c))]
                                          : inst->cls()->shared[size_t(ClassObject::indexOf(c))];
            return true;
        }
        if (raw)
            return false;
        if (getDefaultDelegate(self, key, out))
            return true;
        Value fn;
        if (findMeta(self, rt->names.get, fn))
            return callGetMeta(fn, self, key, out);
        return false;
    }
    case OT_CLASS:
        if (self.as<ClassObject>()->findMember(key, out))
            return true;
        break;
    case OT_USERDATA:
    {
        if (raw)
            return false;
        const Value& d = self.as<UserDataObject>()->delegate;
        if (d.type == OT_TABLE && get(d, key, out))
            return true;
        Value fn;
        if (findMeta(self, rt->names.get, fn))
            return callGetMeta(fn, self, key, out);
        break;
    }
    default:
        break;
    }
    if (raw && self.type != OT_STRING && self.type != OT_ARRAY)
        return false;
    return getDefaultDelegate(self, key, out);
}

void Vm::getOrRaise(const Value& selfRef, const Value& keyRef, Value& out)
{
    Value self = selfRef, key = keyRef;
    if (get(self, key, out))
        return;
    if (self.type == OT_ARRAY && !key.isNumber())
        raise("indexing array with %s", typeName(key.type));
    raise("the index '%s' does not exist", describeKey(key).c_str());
}

bool Vm::callSetMeta(const Value& fn, const Value& self, const Value& key, const Value& val)
{
    return callSlotMeta(fn, self, {key, val}, nullptr);
}

void Vm::set(const Value& selfRef, const Value& keyRef, const Value& valRef, bool raw)
{
    switch (selfRef.type)
    {
    case OT_TABLE:
        if (Value* slot = selfRef.as<TableObject>()->find(keyRef))
        {
            *slot = valRef;
            return;
        }
        break;
    case OT_ARRAY:
        if (keyRef.type == OT_INTEGER)
        {
            auto& items = selfRef.as<ArrayObject>()->items;
            if (keyRef.i() >= 0 && keyRef.i() < SQInteger(items.size()))
            {
                items[size_t(keyRef.i())] = valRef;
                return;
            }
        }
        break;
    default:
        break;
    }
    Value self = selfRef, key = keyRef, val = valRef;
    switch (self.type)
    {
    case OT_TABLE:
    {
        TableObject* t = self.as<TableObject>();
        if (Value* slot = t->find(key))
        {
            *slot = val;
            return;
        }
        if (raw)
        {
            if (key.isNull())
                raise("null cannot be used as index");
            t->set(key, val);
            return;
        }
        // a key only a delegate has is written there, without consulting _set
        int guard = 0;
        for (TableObject* d = t->delegate.isNull() ? nullptr : t->delegate.as<TableObject>();
             d && guard++ < 64; d = d->delegate.isNull() ? nullptr : d->delegate.as<TableObject>())
        {
            if (Value* slot = d->find(key))
            {
                *slot = val;
                return;
            }
        }
        Value fn;
        if (findMeta(self, rt->names.set, fn))
        {
            if (callSetMeta(fn, self, key, val))
                return;
        }
        break;
    }
    case OT_ARRAY:
    {
        if (key.isNumber())
        {
            SQInteger i = key.toInt();
            auto& items = self.as<ArrayObject>()->items;
            if (i >= 0 && i < SQInteger(items.size()))
            {
                items[size_t(i)] = val;
                return;
            }
        }
        break;
    }
    case OT_INSTANCE:
    {
        InstanceObject* inst = self.as<InstanceObject>();
        Value* code = inst->cls()->members->find(key);
        if (code)
        {
            // statics and methods belong to the class: an instance cannot rebind them
            SQInteger c = code->i();
            if (!ClassObject::isField(c))
                raise("the index '%s' does not exist", describeKey(key).c_str());
            inst->fields[size_t(ClassObject::indexOf(c))] = val;
            return;
        }
        if (raw)
            break;
        Value fn;
        if (findMeta(self, rt->names.set, fn))
        {
            if (callSetMeta(fn, self, key, val))
                return;
        }
        break;
    }
    case OT_CLASS:
        // classes change only through '<-'
        if (!raw)
            raise("trying to set 'class'");
        if (self.as<ClassObject>()->setMember(key, val))
            return;
        break;
    case OT_USERDATA:
    {
        Value fn;
        if (!raw && findMeta(self, rt->names.set, fn) && callSetMeta(fn, self, key, val))
            return;
        break;
    }
    default:
        raise("trying to set '%s'", typeName(self.type));
    }
    if (key.isNull())
        raise("null cannot be used as index");
    raise("the index '%s' does not exist", describeKey(key).c_str());
}

void Vm::newSlot(const Value& self, const Value& key, const Value& val, bool isStatic, bool raw)
{
    if (key.isNull())
        raise("null cannot be used as index");
    switch (self.type)
    {
    case OT_TABLE:
    {
        TableObject* t = self.as<TableObject>();
        if (!raw && !t->delegate.isNull() && !t->find(key))
        {
            Value fn;
            if (findMeta(self, rt->names.newslot, fn))
            {
                call(fn, self, {key, val});
                return;
            }
        }
        t->set(key, val);
        return;
    }
    case OT_CLASS:
    {
        ClassObject* c = self.as<ClassObject>();
        // an instantiated class still accepts methods, but no new fields
        bool isMethod = val.type == OT_CLOSURE || val.type == OT_NATIVECLOSURE;
        if (c->locked && (!isMethod || c->sealed))
            raise("trying to modify a class that has already been instantiated");
        Value fn;
        if (!raw && c->findMember(rt->names.newmember, fn) &&
            (fn.type == OT_CLOSURE || fn.type == OT_NATIVECLOSURE))
        {
            call(fn, self, {key, val, Value(), Value::boolean(isStatic)});
            return;
        }
        // methods remember their class for 'base'
        if (val.type == OT_CLOSURE)
            val.as<ClosureObject>()->ownerClass = self;
        c->newMember(key, val, Value(), isStatic);
        return;
    }
    case OT_INSTANCE:
        raise("class instances do not support the new slot operator");
    default:
        raise("indexing %s with %s", typeName(self.type), typeName(key.type));
    }
}

Value Vm::deleteSlot(const Value& self, const Value& key, bool raw)
{
    switch (self.type)
    {
    case OT_TABLE:
    {
        TableObject* t = self.as<TableObject>();
        Value fn;
        if (!raw && findMeta(self, rt->names.delslot, fn))
            return call(fn, self, {key});
        Value old;
        if (t->get(key, old))
        {
            t->remove(key);
            return old;
        }
        raise("the index '%s' does not exist", describeKey(key).c_str());
    }
    case OT_INSTANCE:
    case OT_CLASS:
        raise("cannot delete a slot from %s", typeName(self.type));
    case OT_USERDATA:
    {
        Value fn;
        if (findMeta(self, rt->names.delslot, fn))
            return call(fn, self, {key});
        break;
    }
    default:
        break;
    }
    raise("attempt to delete a slot from a %s", typeName(self.type));
}

// ------------------------------------------------------------------ arithmetic

Value Vm::arith(int op, const Value& a, const Value& b)
{
    if (a.type == OT_INTEGER && b.type == OT_INTEGER)
    {
        SQInteger x = a.i(), y = b.i();
        switch (op)
        {
        case kAdd:
            return Value(SQInteger(uint64_t(x) + uint64_t(y)));
        case kSub:
            return Value(SQInteger(uint64_t(x) - uint64_t(y)));
        case kMul:
            return Value(SQInteger(uint64_t(x) * uint64_t(y)));
        case kDiv:
            if (y == 0)
                raise("division by zero");
            if (y == -1)
                return Value(SQInteger(0 - uint64_t(x)));
            return Value(x / y);
        case kMod:
            if (y == 0)
                raise("modulo by zero");
            if (y == -1)
                return Value(SQInteger(0));
            return Value(x % y);
        case kAnd:
            return Value(x & y);
        case kOr:
            return Value(x | y);
        case kXor:
            return Value(x ^ y);
        case kShl:
            return Value(SQInteger(uint64_t(x) << (y & 63)));
        case kShr:
            return Value(x >> (y & 63));
        case kUShr:
            return Value(SQInteger(uint64_t(x) >> (y & 63)));
        }
    }
    if (op >= kAnd)
    {
        raise("bitwise op between '%s' and '%s'", typeName(a.type), typeName(b.type));
    }
    if (a.isNumber() && b.isNumber())
    {
        SQFloat x = a.toFloat(), y = b.toFloat();
        switch (op)
        {
        case kAdd:
            return Value(x + y);
        case kSub:
            return Value(x - y);
        case kMul:
            return Value(x * y);
        case kDiv:
            return Value(x / y);
        case kMod:
            return Value(SQFloat(std::fmod(x, y)));
        }
    }
    if (op == kAdd && (a.type == OT_STRING || b.type == OT_STRING))
    {
        // scalars are formatted straight into the result instead of becoming strings first
        char na[64], nb[64];
        const char* pa;
        const char* pb;
        size_t la, lb;
        Value sa, sb;
        auto piece = [&](const Value& v, char* buf, Value& holder, const char*& p, size_t& l)
        {
            switch (v.type)
            {
            case OT_STRING:
                p = v.as<StringObject>()->chars;
                l = size_t(v.as<StringObject>()->size());
                return;
            case OT_INTEGER:
            {
                // decimal digits written backwards; same text as "%lld"
                char* end = buf + 63;
                char* q = end;
                uint64_t n = v.i() < 0 ? 0 - uint64_t(v.i()) : uint64_t(v.i());
                do
                {
                    *--q = char('0' + n % 10);
                    n /= 10;
                } while (n);
                if (v.i() < 0)
                    *--q = '-';
                p = q;
                l = size_t(end - q);
                return;
            }
            case OT_FLOAT:
                l = size_t(std::snprintf(buf, 64, "%g", double(v.f())));
                p = buf;
                return;
            default:
                holder = toString(v);
                p = holder.as<StringObject>()->chars;
                l = size_t(holder.as<StringObject>()->size());
            }
        };
        Value right = b; // a's _tostring may move the stack b lives in
        piece(a, na, sa, pa, la);
        piece(right, nb, sb, pb, lb);
        if (la + lb > (size_t(1) << 28))
            raise("not enough memory");
        if (rt->budget > 0)
            charge(SQInteger(la + lb) / kBytesPerStep);
        char small[256];
        std::string big;
        char* out = small;
        if (la + lb > sizeof small)
        {
            big.resize(la + lb);
            out = &big[0];
        }
        std::memcpy(out, pa, la);
        std::memcpy(out + la, pb, lb);
        return rt->intern(out, la + lb);
    }
    if (a.type == OT_TABLE || a.type == OT_INSTANCE || a.type == OT_USERDATA)
    {
        static const Value Names::*metas[] = {&Names::add, &Names::sub, &Names::mul, &Names::div,
                                              &Names::modulo};
        Value fn;
        if (findMeta(a, rt->names.*metas[op], fn))
            return call(fn, a, {b});
    }
    static const char opChars[] = {'+', '-', '*', '/', '%'};
    raise("arith op %c on between '%s' and '%s'", opChars[op], typeName(a.type), typeName(b.type));
}

bool Vm::equal(const Value& a, const Value& b)
{
    if (a.type == b.type)
        return identical(a, b);
    if (a.isNumber() && b.isNumber())
        return a.toFloat() == b.toFloat();
    return false;
}

SQInteger Vm::compare(const Value& a, const Value& b)
{
    if (a.type == OT_INTEGER && b.type == OT_INTEGER)
        return a.i() < b.i() ? -1 : a.i() > b.i() ? 1 : 0;
    if (a.isNumber() && b.isNumber())
    {
        SQFloat x = a.toFloat(), y = b.toFloat();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.type == OT_STRING && b.type == OT_STRING)
    {
        if (rt->budget > 0)
            charge(std::min(a.as<StringObject>()->size(), b.as<StringObject>()->size()) / kBytesPerStep);
        int r = std::strcmp(a.as<StringObject>()->c_str(), b.as<StringObject>()->c_str());
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    if (a.type == OT_TABLE || a.type == OT_INSTANCE || a.type == OT_USERDATA)
    {
        Value fn;
        if (findMeta(a, rt->names.cmp, fn))
        {
            Value r = call(fn, a, {b});
            if (r.type != OT_INTEGER)
                raise("_cmp must return an integer");
            return r.i();
        }
    }
    if (a.type == b.type && identical(a, b))
        return 0;
    raise("comparison between '%.50s' and '%.50s'", describeKey(a).c_str(), describeKey(b).c_str());
}

bool Vm::unaryMeta(const Value& v, const Value& name, Value& out)
{
    if (v.type != OT_TABLE && v.type != OT_INSTANCE && v.type != OT_USERDATA)
        return false;
    Value fn;
    if (!findMeta(v, name, fn))
        return false;
    out = call(fn, v, {});
    return true;
}

Value Vm::toString(const Value& v)
{
    char buf[96];
    switch (v.type)
    {
    case OT_STRING:
        return v;
    case OT_NULL:
        return rt->intern("null");
    case OT_INTEGER:
        std::snprintf(buf, sizeof buf, "%" PRId64, v.i());
        return rt->intern(buf);
    case OT_FLOAT:
        std::snprintf(buf, sizeof buf, "%g", double(v.f()));
        return rt->intern(buf);
    case OT_BOOL:
        return rt->intern(v.value.boolean ? "true" : "false");
    default:
        break;
    }
    Value r;
    if (unaryMeta(v, rt->names.tostring, r))
    {
        if (r.type == OT_STRING)
            return r;
        return toString(r);
    }
    Value t = typeOf(v);
    std::snprintf(buf, sizeof buf, "(%s : 0x%016" PRIxPTR ")", t.as<StringObject>()->c_str(),
                  uintptr_t(v.value.pointer));
    return rt->intern(buf);
}

std::string Vm::toStdString(const Value& v)
{
    Value s = toString(v);
    return std::string(s.as<StringObject>()->c_str(), size_t(s.as<StringObject>()->size()));
}

Value Vm::typeOf(const Value& v)
{
    Value r;
    if (v.type == OT_INSTANCE || v.type == OT_TABLE || v.type == OT_USERDATA)
    {
        if (unaryMeta(v, rt->names.typeofName, r))
            return r;
    }
    return rt->intern(typeName(v.type));
}

Value Vm::cloneValue(const Value& v)
{
    switch (v.type)
    {
    case OT_TABLE:
    {
        Value r(v.as<TableObject>()->clone(), OT_TABLE);
        Value fn;
        if (findMeta(r, rt->names.cloned, fn))
            call(fn, r, {v});
        return r;
    }
    case OT_ARRAY:
    {
        ArrayObject* a = new (rt) ArrayObject(rt);
        a->items = v.as<ArrayObject>()->items;
        return Value(a, OT_ARRAY);
    }
    case OT_INSTANCE:
    {
        InstanceObject* src = v.as<InstanceObject>();
        InstanceObject* inst = InstanceObject::create(rt, src->cls());
        Value r(inst, OT_INSTANCE);
        for (size_t i = 0; i < inst->fields.size() && i < src->fields.size(); ++i)
            inst->fields[i] = src->fields[i];
        inst->userPointer = src->userData ? inst->userData : src->userPointer;
        Value fn;
        if (findMeta(r, rt->names.cloned, fn))
            call(fn, r, {v});
        return r;
    }
    default:
        raise("cloning a %s", typeName(v.type));
    }
}

bool Vm::instanceOf(const Value& inst, const Value& cls)
{
    if (cls.type != OT_CLASS)
        raise("cannot apply instanceof between a %s and a %s", typeName(inst.type), typeName(cls.type));
    if (inst.type != OT_INSTANCE)
        return false;
    for (ClassObject* c = inst.as<InstanceObject>()->cls(); c; c = c->base())
        if (c == cls.obj())
            return true;
    return false;
}

bool Vm::in(const Value& key, const Value& container)
{
    Value out;
    switch (container.type)
    {
    case OT_TABLE:
        return container.as<TableObject>()->find(key) != nullptr; // delegates are not consulted
    case OT_CLASS:
        return container.as<ClassObject>()->hasMember(key);
    case OT_INSTANCE:
        return container.as<InstanceObject>()->cls()->hasMember(key);
    case OT_ARRAY:
        if (!key.isNumber())
            return false;
        return key.toInt() >= 0 && key.toInt() < SQInteger(container.as<ArrayObject>()->items.size());
    case OT_STRING:
        if (!key.isNumber())
            return false;
        return key.toInt() >= 0 && key.toInt() < container.as<StringObject>()->size();
    default:
        return get(container, key, out);
    }
}

Value Vm::weakRef(const Value& v)
{
    if (!v.counted())
        return v;
    GcObject* o = v.obj();
    if (!o->weakRef)
        o->weakRef = new (rt) WeakRefObject(rt, v);
    return Value(o->weakRef, OT_WEAKREF);
}

// ------------------------------------------------------------------ calls

void Vm::budgetExhausted()
{
    if (rt->budget <= 0)
    {
        rt->stepsLeft = INT64_MAX;
        return;
    }
    rt->stepsLeft = 0;
    if (rt->budgetHook)
    {
        Value saved = lastError;
        lastError.setNull();
        if (SQ_SUCCEEDED(rt->budgetHook(this)))
        {
            lastError = saved;
            rt->stepsLeft = rt->budget;
            return;
        }
        rt->stepsLeft = 0;
        if (!lastError.isNull())
            throw ScriptError{};
    }
    raise("execution budget exhausted");
}

void Vm::charge(SQInteger steps)
{
    rt->stepsLeft -= steps;
    if (rt->stepsLeft <= 0)
        budgetExhausted();
}

void Vm::chargeItems(SQInteger n)
{
    if (rt->budget > 0)
        charge(n / kItemsPerStep);
}

void Vm::chargeBulk(const Value& v)
{
    switch (v.type)
    {
    case OT_STRING:
        charge(v.as<StringObject>()->size() / kBytesPerStep);
        break;
    case OT_ARRAY:
        charge(SQInteger(v.as<ArrayObject>()->items.size()) / kItemsPerStep);
        break;
    case OT_TABLE:
        charge(v.as<TableObject>()->count() / kItemsPerStep);
        break;
    default:
        break;
    }
}

void Vm::enterClosure(SQInteger fn, SQInteger nargs)
{
    step();
    ClosureObject* c = stack[size_t(fn)].as<ClosureObject>();
    FunctionProto* p = c->fn();
    if (frames.size() >= kMaxFrames)
        raise("stack overflow");
    SQInteger base = fn + 1;
    SQInteger nparams = p->paramCount;
    if (base + p->stackSize + kNativeReserve > SQInteger(stack.size()))
        ensureStack(base + p->stackSize + kNativeReserve);
    if (nargs < nparams)
    {
        SQInteger firstDefault = nparams - p->defaultCount;
        // the count includes 'this' and the defaulted parameters; only varargs make it a minimum
        if (nargs < firstDefault && p->varargs)
            raise("wrong number of parameters (%d passed, at least %d required)", int(nargs), int(nparams));
        if (nargs < firstDefault)
            raise("wrong number of parameters (%d passed, %d required)", int(nargs), int(nparams));
        for (SQInteger i = nargs; i < nparams; ++i)
            stack[size_t(base + i)] = c->defaults[size_t(i - firstDefault)];
    }
    else if (nargs > nparams && !p->varargs)
    {
        raise("wrong number of parameters (%d passed, %d required)", int(nargs), int(nparams));
    }
    if (p->varargs)
    {
        ArrayObject* va = new (rt) ArrayObject(rt);
        for (SQInteger i = nparams; i < nargs; ++i)
        {
            va->items.push_back(std::move(stack[size_t(base + i)]));
        }
        Value vv(va, OT_ARRAY);
        stack[size_t(base + nparams)] = std::move(vv);
        for (SQInteger i = nparams + 1; i < nargs; ++i)
            stack[size_t(base + i)].setNull();
    }
    if (c->env.type == OT_WEAKREF)
    {
        Value e = c->env.as<WeakRefObject>()->get();
        stack[size_t(base)] = e;
    }
    frames.emplace_back();
    Frame& fr = frames.back();
    fr.callee = c;
    fr.pc = p->code.data();
    fr.base = base;
    fr.handlerBase = handlers.size();
    fr.generator = nullptr;
    fr.native = false;
    fr.boundary = false;
    fr.constructing = false;
    top = base + nparams + (p->varargs ? 1 : 0);
    if ((rt->nativeDebugHook || !rt->debugHook.isNull()) && !inDebugHook)
        debugEvent('c', frames.back(), -1);
}

namespace
{
std::string maskText(uint32_t mask)
{
    static const struct
    {
        uint32_t bit;
        const char* name;
    } names[] = {{OT_NULL, "null"},           {OT_INTEGER, "integer"},
                 {OT_FLOAT, "float"},         {OT_BOOL, "bool"},
                 {OT_STRING, "string"},       {OT_TABLE, "table"},
                 {OT_ARRAY, "array"},         {OT_USERDATA, "userdata"},
                 {OT_CLOSURE, "function"},    {OT_NATIVECLOSURE, "function"},
                 {OT_GENERATOR, "generator"}, {OT_USERPOINTER, "userpointer"},
                 {OT_THREAD, "thread"},       {OT_CLASS, "class"},
                 {OT_INSTANCE, "instance"},   {OT_WEAKREF, "weakref"}};
    std::string s;
    for (auto& n : names)
    {
        if (mask & n.bit)
        {
            if (!s.empty())
                s += "|";
            s += n.name;
        }
    }
    return s;
}
} // namespace

void Vm::callNative(SQInteger fn, SQInteger nargs)
{
    step();
    NativeClosureObject* nc = stack[size_t(fn)].as<NativeClosureObject>();
    if (nc->paramCheck > 0 && nargs != nc->paramCheck)
        raise("wrong number of parameters");
    if (nc->paramCheck < 0 && nargs < -nc->paramCheck)
        raise("wrong number of parameters");
    for (size_t i = 0; i < nc->typeMasks.size() && SQInteger(i) < nargs; ++i)
    {
        uint32_t m = nc->typeMasks[i];
        if (m && !(uint32_t(stack[size_t(fn + 1 + SQInteger(i))].type) & m))
            raise("parameter %d has an invalid type '%s' ; expected: '%s'", int(i),
                  typeName(stack[size_t(fn + 1 + SQInteger(i))].type), maskText(m).c_str());
    }
    if (frames.size() >= kMaxFrames)
        raise("stack overflow");
    if (nc->env.type == OT_WEAKREF)
        stack[size_t(fn + 1)] = nc->env.as<WeakRefObject>()->get();
    if (rt->budget > 0)
        for (SQInteger i = 1; i <= nargs; ++i)
            chargeBulk(stack[size_t(fn + i)]);
    NestingGuard guard(this);
    SQInteger nfree = SQInteger(nc->freeVars.size());
    ensureStack(fn + 1 + nargs + nfree + kNativeReserve);
    frames.emplace_back();
    {
        Frame& fr = frames.back();
        fr.callee = nc;
        fr.pc = nullptr;
        fr.base = fn + 1;
        fr.handlerBase = handlers.size();
        fr.generator = nullptr;
        fr.native = true;
        fr.boundary = false;
        fr.constructing = false;
    }
    top = fn + 1 + nargs;
    // The free variables follow the arguments, as the function sees them through sq_gettop.
    for (SQInteger i = 0; i < nfree; ++i)
        stack[size_t(top++)] = nc->freeVars[size_t(i)];
    size_t frameIndex = frames.size() - 1;
    SQInteger r;
    try
    {
        r = nc->function(this);
    }
    catch (ScriptError&)
    {
        frames.resize(frameIndex);
        pop(top - (fn + 1));
        throw;
    }
    if (r == kSuspendRequest)
    {
        frames.resize(frameIndex);
        pop(top - (fn + 1));
        if (executeDepth != 1 || nesting != 2)
            raise("cannot suspend through native calls");
        suspendedSlot = fn;
        suspendedStop = currentStop;
        top = fn + 1;
        state = SQ_VMSTATE_SUSPENDED;
        throw SuspendSignal{};
    }
    Value result;
    if (r > 0 && top > fn + 1)
        result = stack[size_t(top - 1)];
    frames.resize(frameIndex);
    pop(top - (fn + 1));
    if (r < 0)
        throw ScriptError{};
    // any error the native met through nested calls was handled there; the next one is new
    errorReported = false;
    stack[size_t(fn)] = std::move(result);
    if (rt->budget > 0)
        chargeBulk(stack[size_t(fn)]);
}

void Vm::callSlot(SQInteger fn, SQInteger nargs)
{
    Value f = stack[size_t(fn)];
    switch (f.type)
    {
    case OT_CLOSURE:
    {
        FunctionProto* p = f.as<ClosureObject>()->fn();
        NestingGuard guard(this);
        enterClosure(fn, nargs);
        if (p->generator)
        {
            GeneratorObject* g = new (rt) GeneratorObject(rt, f.as<ClosureObject>());
            Value gv(g, OT_GENERATOR);
            Frame fr = frames.back();
            frames.pop_back();
            for (SQInteger i = fr.base; i < top; ++i)
                g->stack.push_back(std::move(stack[size_t(i)]));
            g->pc = p->code.data();
            top = fn + 1;
            stack[size_t(fn)] = gv;
            return;
        }
        frames.back().boundary = true;
        execute(frames.size() - 1);
        return;
    }
    case OT_NATIVECLOSURE:
        callNative(fn, nargs);
        return;
    case OT_CLASS:
    {
        ClassObject* c = f.as<ClassObject>();
        InstanceObject* inst = InstanceObject::create(rt, c);
        Value iv(inst, OT_INSTANCE);
        stack[size_t(fn + 1)] = iv;
        if (!c->constructor.isNull())
        {
            stack[size_t(fn)] = c->constructor;
            callSlot(fn, nargs);
        }
        else
        {
            pop(top - (fn + 1));
        }
        stack[size_t(fn)] = iv;
        top = fn + 1;
        return;
    }
    case OT_INSTANCE:
    case OT_TABLE:
    case OT_USERDATA:
    {
        Value meta;
        if (findMeta(f, rt->names.call, meta))
        {
            // _call receives the original 'this' as its first argument
            ensureStack(top + 1);
            for (SQInteger i = top; i > fn + 1; --i)
                stack[size_t(i)] = std::move(stack[size_t(i - 1)]);
            top++;
            stack[size_t(fn + 1)] = f;
            stack[size_t(fn)] = meta;
            callSlot(fn, nargs + 1);
            return;
        }
        break;
    }
    default:
        break;
    }
    raise("attempt to call '%s'", typeName(f.type));
}

Value Vm::call(const Value& fnRef, const Value& selfRef, std::initializer_list<Value> args)
{
    Value fn = fnRef, self = selfRef; // the references may point into the stack, which can move
    SQInteger at = top;
    ensureStack(top + 2 + SQInteger(args.size()) + kNativeReserve);
    push(fn);
    push(self);
    for (const Value& a : args)
        push(a);
    callSlot(at, SQInteger(args.size()) + 1);
    Value r = std::move(stack[size_t(at)]);
    top = at;
    return r;
}

bool Vm::protectedCall(SQInteger fn, SQInteger nargs, bool raiseError)
{
    bool savedMode = raiseErrorMode;
    raiseErrorMode = raiseError;
    size_t savedFrames = frames.size();
    size_t savedHandlers = handlers.size();
    try
    {
        callSlot(fn, nargs);
    }
    catch (ScriptError&)
    {
        raiseErrorMode = savedMode;
        if (raiseError && !errorReported)
            callErrorHandler();
        for (size_t i = savedFrames; i < frames.size(); ++i)
            if (frames[i].generator)
                frames[i].generator->state = GeneratorObject::Dead;
        frames.resize(savedFrames);
        handlers.resize(savedHandlers);
        closeOuters(fn);
        pop(top - fn);
        return false;
    }
    catch (SuspendSignal&)
    {
        raiseErrorMode = savedMode;
        return true;
    }
    catch (std::exception&)
    {
        raiseErrorMode = savedMode;
        frames.resize(savedFrames);
        handlers.resize(savedHandlers);
        closeOuters(fn);
        pop(top - fn);
        lastError = rt->intern("out of memory");
        return false;
    }
    raiseErrorMode = savedMode;
    return true;
}

void Vm::debugEvent(int type, const Frame& frame, SQInteger line)
{
    if (inDebugHook || frame.native)
        return;
    FunctionProto* p = static_cast<ClosureObject*>(frame.callee)->fn();
    const char* src = p->source.type == OT_STRING ? p->source.as<StringObject>()->c_str() : "unknown";
    const char* name = p->name.type == OT_STRING ? p->name.as<StringObject>()->c_str() : "unknown";
    if (line < 0)
        line = p->lineAt(std::max(0, int(frame.pc - p->code.data()) - 1));
    inDebugHook = true;
    struct Reset
    {
        Vm* vm;
        ~Reset() { vm->inDebugHook = false; }
    } reset{this};
    if (rt->nativeDebugHook)
    {
        rt->nativeDebugHook(this, type, src, line, name);
        return;
    }
    Value hook = rt->debugHook;
    call(hook, rt->roottable, {Value(SQInteger(type)), Value(p->source), Value(line), Value(p->name)});
}

void Vm::callErrorHandler()
{
    errorReported = true;
    if (rt->errorHandler.isNull())
        return;
    Value handler = rt->errorHandler;
    Value err = lastError;
    try
    {
        call(handler, rt->roottable, {err});
    }
    catch (ScriptError&)
    {
    }
    errorReported = true;
    lastError = err;
}

Value Vm::resumeGenerator(GeneratorObject* g)
{
    if (g->state == GeneratorObject::Dead)
        raise("resuming dead generator");
    if (g->state == GeneratorObject::Running)
        raise("resuming active generator");
    step();
    NestingGuard guard(this);
    FunctionProto* p = g->closure.as<ClosureObject>()->fn();
    SQInteger fn = top;
    ensureStack(fn + 1 + SQInteger(g->stack.size()) + p->stackSize + kNativeReserve);
    stack[size_t(fn)] = g->closure;
    SQInteger base = fn + 1;
    for (size_t i = 0; i < g->stack.size(); ++i)
        stack[size_t(base) + i] = std::move(g->stack[i]);
    top = base + SQInteger(g->stack.size());
    if (g->thisIsWeak)
    {
        stack[size_t(base)] = stack[size_t(base)].as<WeakRefObject>()->get();
        g->thisIsWeak = false;
    }
    // parked outers become open again at the frame's new position
    for (Value& ov : g->parkedOuters)
    {
        OuterObject* o = ov.as<OuterObject>();
        o->parked = nullptr;
        o->owner = this;
        o->storage = &stack;
        o->slot += base;
        OuterObject** p = &openOuters;
        while (*p && (*p)->slot > o->slot)
            p = &(*p)->nextOpen;
        o->nextOpen = *p;
        *p = o;
    }
    g->parkedOuters.clear();
    g->stack.clear();
    frames.push_back(Frame{g->closure.obj(), g->pc, base, handlers.size(), g, false, true});
    size_t frameIndex = frames.size() - 1;
    for (const TryHandler& h : g->handlers)
        handlers.push_back(TryHandler{frameIndex, h.stackTop + base, h.target, 0});
    g->handlers.clear();
    g->state = GeneratorObject::Running;
    Value keep(g, OT_GENERATOR);
    try
    {
        execute(frameIndex);
    }
    catch (...)
    {
        g->state = GeneratorObject::Dead;
        throw;
    }
    if (g->state == GeneratorObject::Running)
        g->state = GeneratorObject::Dead;
    Value r = std::move(stack[size_t(fn)]);
    top = fn;
    return r;
}

// ------------------------------------------------------------------ interpreter

void Vm::execute(size_t stopFrame)
{
    executeDepth++;
    struct DepthGuard
    {
        Vm* vm;
        ~DepthGuard() { vm->executeDepth--; }
    } depthGuard{this};
    size_t savedStop = currentStop;
    currentStop = stopFrame;
    struct StopGuard
    {
        Vm* vm;
        size_t saved;
        ~StopGuard() { vm->currentStop = saved; }
    } stopGuard{this, savedStop};
    for (;;)
    {
        try
        {
            run(stopFrame);
            return;
        }
        catch (ScriptError&)
        {
        }
        catch (std::exception&)
        {
            lastError = rt->intern("out of memory");
        }
        if (!handlers.empty() && handlers.back().frame >= stopFrame)
        {
            if (rt->notifyAllExceptions && raiseErrorMode)
                callErrorHandler();
            TryHandler h = handlers.back();
            handlers.pop_back();
            while (frames.size() > h.frame + 1)
            {
                Frame& fr = frames.back();
                if (fr.generator)
                    fr.generator->state = GeneratorObject::Dead;
                frames.pop_back();
            }
            Value err = lastError;
            closeOuters(h.stackTop);
            pop(top - h.stackTop);
            top = h.stackTop;
            push(err);
            frames.back().pc = h.target;
            errorReported = false;
            continue;
        }
        bool anyHandler = !handlers.empty();
        if (!anyHandler && raiseErrorMode && !errorReported)
            callErrorHandler();
        // leave the frames this loop owns
        SQInteger callee = frames[stopFrame].base - 1;
        for (size_t i = frames.size(); i-- > stopFrame;)
        {
            if (frames[i].generator)
                frames[i].generator->state = GeneratorObject::Dead;
        }
        handlers.resize(frames[stopFrame].handlerBase);
        frames.resize(stopFrame);
        closeOuters(callee + 1);
        pop(top - (callee + 1));
        throw ScriptError{};
    }
}

// A name read without an object: 'this' first, then the function's root table.
void Vm::envLookup(ClosureObject* cl, const Value& key, Value& out)
{
    Value self = stack[size_t(frames.back().base)];
    if (get(self, key, out))
        return;
    const Value& root = cl->root.type == OT_TABLE ? cl->root : rt->roottable;
    if (!get(root, key, out))
        raise("the index '%s' does not exist", describeKey(key).c_str());
}

void Vm::foreachNext(SQInteger cs, bool& done)
{
    Value& container = stack[size_t(cs)];
    Value& iter = stack[size_t(cs + 1)];
    Value& key = stack[size_t(cs + 2)];
    Value& val = stack[size_t(cs + 3)];
    done = false;
    switch (container.type)
    {
    case OT_ARRAY:
    {
        SQInteger i = iter.isNull() ? 0 : iter.i();
        auto& items = container.as<ArrayObject>()->items;
        if (i >= SQInteger(items.size()))
        {
            done = true;
            return;
        }
        key = Value(i);
        val = items[size_t(i)];
        if (val.type == OT_WEAKREF)
            val = val.as<WeakRefObject>()->get();
        iter = Value(i + 1);
        return;
    }
    case OT_TABLE:
    {
        SQInteger pos = iter.isNull() ? 0 : iter.i();
        Value k, v;
        pos = container.as<TableObject>()->next(pos, k, v);
        if (pos < 0)
        {
            done = true;
            return;
        }
        if (v.type == OT_WEAKREF)
            v = v.as<WeakRefObject>()->get();
        key = std::move(k);
        val = std::move(v);
        stack[size_t(cs + 1)] = Value(pos);
        return;
    }
    case OT_STRING:
    {
        SQInteger i = iter.isNull() ? 0 : iter.i();
        StringObject* s = container.as<StringObject>();
        if (i >= s->size())
        {
            done = true;
            return;
        }
        key = Value(i);
        val = Value(SQInteger(static_cast<signed char>(s->chars[i])));
        iter = Value(i + 1);
        return;
    }
    case OT_CLASS:
    {
        ClassObject* c = container.as<ClassObject>();
        SQInteger pos = iter.isNull() ? 0 : iter.i();
        Value k, v;
        pos = c->members->next(pos, k, v);
        if (pos < 0)
        {
            done = true;
            return;
        }
        Value member;
        c->findMember(k, member);
        key = std::move(k);
        val = std::move(member);
        stack[size_t(cs + 1)] = Value(pos);
        return;
    }
    case OT_INSTANCE:
    case OT_USERDATA:
    {
        Value fn;
        if (findMeta(container, rt->names.nexti, fn))
        {
            Value c = container;
            Value prev = iter;
            Value nk = call(fn, c, {prev});
            if (nk.isNull())
            {
                done = true;
                return;
            }
            Value v;
            if (!get(c, nk, v))
                raise("_nexti returned an invalid idx");
            stack[size_t(cs + 1)] = nk;
            stack[size_t(cs + 2)] = nk;
            stack[size_t(cs + 3)] = v;
            return;
        }
        if (container.type == OT_USERDATA)
            break;
        InstanceObject* inst = container.as<InstanceObject>();
        SQInteger pos = iter.isNull() ? 0 : iter.i();
        Value k, v;
        pos = inst->cls()->members->next(pos, k, v);
        if (pos < 0)
        {
            done = true;
            return;
        }
        Value member;
        get(container, k, member, true);
        key = std::move(k);
        val = std::move(member);
        stack[size_t(cs + 1)] = Value(pos);
        return;
    }
    case OT_GENERATOR:
    {
        GeneratorObject* g = container.as<GeneratorObject>();
        if (g->state == GeneratorObject::Dead)
        {
            done = true;
            return;
        }
        SQInteger i = iter.isNull() ? 0 : iter.i();
        Value gv = container;
        Value r = resumeGenerator(g);
        if (g->state == GeneratorObject::Dead)
        {
            done = true;
            return;
        }
        stack[size_t(cs + 2)] = Value(i);
        stack[size_t(cs + 3)] = r;
        stack[size_t(cs + 1)] = Value(i + 1);
        return;
    }
    default:
        break;
    }
    raise("cannot iterate %s", typeName(container.type));
}

// The common cases of indexing that cannot run script code: a present table slot, an array
// element, an instance member.
[[gnu::always_inline]] static inline bool fastGet(const Value& self, const Value& key, Value& out)
{
    const Value* v = nullptr;
    switch (self.type)
    {
    case OT_TABLE:
        v = self.as<TableObject>()->find(key);
        break;
    case OT_ARRAY:
        if (key.type == OT_INTEGER)
        {
            auto& items = self.as<ArrayObject>()->items;
            if (key.i() >= 0 && key.i() < SQInteger(items.size()))
                v = &items[size_t(key.i())];
        }
        break;
    case OT_INSTANCE:
    {
        InstanceObject* inst = self.as<InstanceObject>();
        if (const Value* code = inst->cls()->members->find(key))
        {
            SQInteger c = code->i();
            v = ClassObject::isField(c) ? &inst->fields[size_t(ClassObject::indexOf(c))]
                                        : &inst->cls()->shared[size_t(ClassObject::indexOf(c))];
        }
        break;
    }
    case OT_CLASS:
    {
        ClassObject* cls = self.as<ClassObject>();
        if (const Value* code = cls->members->find(key))
        {
            SQInteger c = code->i();
            v = ClassObject::isField(c) ? &cls->fieldDefaults[size_t(ClassObject::indexOf(c))]
                                        : &cls->shared[size_t(ClassObject::indexOf(c))];
        }
        break;
    }
    default:
        break;
    }
    if (!v || v->type == OT_WEAKREF)
        return false;
    out = *v;
    return true;
}

void Vm::run(size_t stopFrame)
{
    Frame* f;
    ClosureObject* cl;
    const Value* K;
    const Instruction* pc;
    Value* base;
    Value* sp;

#define LOAD_FRAME()                                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        f = &frames.back();                                                                                  \
        cl = static_cast<ClosureObject*>(f->callee);                                                         \
        K = cl->fn()->constants.data();                                                                      \
        pc = f->pc;                                                                                          \
        base = stack.data() + f->base;                                                                       \
        sp = stack.data() + top;                                                                             \
    } while (0)
#define SAVE() (f->pc = pc, top = sp - stack.data())
#define RESTORE()                                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        f = &frames.back();                                                                                  \
        base = stack.data() + f->base;                                                                       \
        sp = stack.data() + top;                                                                             \
    } while (0)
// NEXT() jumps straight to the next instruction's handler. GCC skips destructors on such a jump
// (clang refuses it), so a handler still holding a Value local ends with break instead, which
// leaves its scope normally and dispatches from the top of the loop.
#if defined(__GNUC__)
#define NEXT()                                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        ins = *pc++;                                                                                         \
        goto* kDispatch[size_t(ins.op)];                                                                     \
    } while (0)
#else
#define NEXT() continue
#endif
#define STEP()                                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (--rt->stepsLeft <= 0)                                                                            \
        {                                                                                                    \
            SAVE();                                                                                          \
            budgetExhausted();                                                                               \
        }                                                                                                    \
    } while (0)

    LOAD_FRAME();
    if (pendingThrow)
    {
        pendingThrow = false;
        throw ScriptError{};
    }
#if defined(__GNUC__)
    // One indirect jump per handler instead of one shared by all: each jump predicts on its own.
    // clang-format off
    static const void* const kDispatch[] = {
        &&op_PushNull, &&op_PushTrue, &&op_PushFalse, &&op_PushInt, &&op_PushConst, &&op_PushRoot,
        &&op_PushConstTable, &&op_GetLocal, &&op_SetLocal, &&op_GetOuter, &&op_SetOuter, &&op_GetEnv, &&op_SetEnv,
        &&op_Get, &&op_GetK, &&op_Set, &&op_NewSlot, &&op_Delete, &&op_Dup, &&op_Dup2, &&op_Pop, &&op_PopUnder,
        &&op_Arith, &&op_ArithLocal, &&op_IncLocal, &&op_IncOuter, &&op_IncField, &&op_IncEnv, &&op_ArithField,
        &&op_Neg, &&op_BitNot, &&op_Not, &&op_Eq, &&op_Ne, &&op_Lt, &&op_Le, &&op_Gt, &&op_Ge, &&op_Cmp3, &&op_In,
        &&op_InstanceOf, &&op_TypeOf, &&op_Clone, &&op_Jump, &&op_JumpIfFalse, &&op_JumpIfTrue,
        &&op_JumpIfNotCompare, &&op_ArithInt, &&op_AndJump, &&op_OrJump, &&op_PrepMethod, &&op_Call, &&op_TailCall,
        &&op_Return, &&op_ReturnNull, &&op_NewTable, &&op_NewArray, &&op_ArrayPush, &&op_TableSlot,
        &&op_MakeClosure, &&op_BindEnv, &&op_NewClass, &&op_ClassMember, &&op_GetBase, &&op_ForeachInit,
        &&op_ForeachNext, &&op_Try, &&op_PopTry, &&op_Throw, &&op_Yield, &&op_Resume, &&op_Close, &&op_LineMark,
        &&op_GetEnvThis, &&op_JumpIfNotCompareInt, &&op_LocalArithInt, &&op_OpCount
    };
    // clang-format on
    static_assert(sizeof kDispatch / sizeof kDispatch[0] == size_t(Op::OpCount) + 1, "one handler per op");
#endif
    Instruction ins;
    for (;;)
    {
        ins = *pc++;
#if defined(__GNUC__)
        goto* kDispatch[size_t(ins.op)];
#endif
        switch (ins.op)
        {
        case Op::PushNull:
        op_PushNull:
            (sp++)->setNull();
            NEXT();
        case Op::PushTrue:
        op_PushTrue:
            *sp++ = Value::boolean(true);
            NEXT();
        case Op::PushFalse:
        op_PushFalse:
            *sp++ = Value::boolean(false);
            NEXT();
        case Op::PushInt:
        op_PushInt:
        {
            Value& d = *sp++;
            d.setNull();
            d.type = OT_INTEGER;
            d.value.integer = ins.arg;
            NEXT();
        }
        case Op::PushConst:
        op_PushConst:
            *sp++ = K[ins.arg];
            NEXT();
        case Op::PushRoot:
        op_PushRoot:
            *sp++ = cl->root.type == OT_TABLE ? cl->root : rt->roottable;
            NEXT();
        case Op::PushConstTable:
        op_PushConstTable:
            *sp++ = rt->consttable;
            NEXT();
        case Op::GetLocal:
        op_GetLocal:
            *sp++ = base[ins.arg];
            NEXT();
        case Op::SetLocal:
        op_SetLocal:
            base[ins.arg] = sp[-1];
            NEXT();
        case Op::GetOuter:
        op_GetOuter:
            *sp++ = cl->outers[size_t(ins.arg)].as<OuterObject>()->get();
            NEXT();
        case Op::SetOuter:
        op_SetOuter:
            cl->outers[size_t(ins.arg)].as<OuterObject>()->get() = sp[-1];
            NEXT();
        case Op::GetEnv:
        op_GetEnv:
            if (!fastGet(base[0], K[ins.arg], *sp))
            {
                Value out;
                SAVE();
                envLookup(cl, K[ins.arg], out);
                RESTORE();
                *sp = std::move(out);
            }
            ++sp;
            NEXT();
        case Op::GetEnvThis:
        op_GetEnvThis:
            if (!fastGet(base[0], K[ins.arg], *sp))
            {
                Value out;
                SAVE();
                envLookup(cl, K[ins.arg], out);
                RESTORE();
                *sp = std::move(out);
            }
            sp[1] = base[0];
            sp += 2;
            NEXT();
        case Op::SetEnv:
        op_SetEnv:
        {
            // 'name = v': this.name when 'name' in this, otherwise ::name
            if (base[0].type == OT_INSTANCE)
            {
                InstanceObject* inst = base[0].as<InstanceObject>();
                if (const Value* code = inst->cls()->members->find(K[ins.arg]))
                {
                    if (ClassObject::isField(code->i()))
                    {
                        inst->fields[size_t(ClassObject::indexOf(code->i()))] = sp[-1];
                        NEXT();
                    }
                }
            }
            else if (base[0].type == OT_TABLE)
            {
                if (Value* slot = base[0].as<TableObject>()->find(K[ins.arg]))
                {
                    *slot = sp[-1];
                    NEXT();
                }
            }
            SAVE();
            Value self = base[0];
            Value v = sp[-1];
            bool inSelf = self.type != OT_NULL && in(K[ins.arg], self);
            if (!inSelf && self.type == OT_TABLE)
            {
                // a name a delegate holds is written there, as assignment through 'this' does
                int guard = 0;
                for (const Value* d = &self.as<TableObject>()->delegate; d->type == OT_TABLE && guard++ < 64;
                     d = &d->as<TableObject>()->delegate)
                {
                    if (d->as<TableObject>()->find(K[ins.arg]))
                    {
                        inSelf = true;
                        break;
                    }
                }
            }
            if (inSelf)
            {
                set(self, K[ins.arg], v);
            }
            else
            {
                Value root = cl->root.type == OT_TABLE ? cl->root : rt->roottable;
                set(root, K[ins.arg], v);
            }
            RESTORE();
            break;
        }
        case Op::Get:
        op_Get:
            // the value found goes to the free slot above the operands, then down over them
            if (!fastGet(sp[-2], sp[-1], *sp))
            {
                Value out;
                SAVE();
                getOrRaise(sp[-2], sp[-1], out);
                RESTORE();
                *sp = std::move(out);
            }
            sp[-2] = std::move(*sp);
            (--sp)->setNull();
            NEXT();
        case Op::GetK:
        op_GetK:
            if (!fastGet(sp[-1], K[ins.arg], *sp))
            {
                Value out;
                SAVE();
                getOrRaise(sp[-1], K[ins.arg], out);
                RESTORE();
                *sp = std::move(out);
            }
            sp[-1] = std::move(*sp);
            NEXT();
        case Op::Set:
        op_Set:
        {
            SAVE();
            set(sp[-3], sp[-2], sp[-1]);
            RESTORE();
            sp[-3] = std::move(sp[-1]);
            sp[-2].setNull();
            sp -= 2;
            NEXT();
        }
        case Op::NewSlot:
        op_NewSlot:
        {
            if (sp[-3].type == OT_TABLE && sp[-3].as<TableObject>()->delegate.isNull() && !sp[-2].isNull())
            {
                sp[-3].as<TableObject>()->set(sp[-2], sp[-1]);
                sp[-3] = std::move(sp[-1]);
                sp[-2].setNull();
                sp -= 2;
                NEXT();
            }
            SAVE();
            newSlot(sp[-3], sp[-2], sp[-1], false);
            RESTORE();
            sp[-3] = std::move(sp[-1]);
            sp[-2].setNull();
            sp -= 2;
            NEXT();
        }
        case Op::Delete:
        op_Delete:
        {
            SAVE();
            Value old = deleteSlot(sp[-2], sp[-1]);
            RESTORE();
            (--sp)->setNull();
            sp[-1] = std::move(old);
            break;
        }
        case Op::Dup:
        op_Dup:
            *sp = sp[-1 - ins.arg];
            ++sp;
            NEXT();
        case Op::Dup2:
        op_Dup2:
            sp[0] = sp[-2];
            sp[1] = sp[-1];
            sp += 2;
            NEXT();
        case Op::Pop:
        op_Pop:
            for (int32_t i = 0; i < ins.arg; ++i)
                (--sp)->setNull();
            NEXT();
        case Op::PopUnder:
        op_PopUnder:
            sp[-2] = std::move(sp[-1]);
            --sp;
            NEXT();
        case Op::Arith:
        op_Arith:
        {
            Value& a = sp[-2];
            Value& b = sp[-1];
            if (a.type == OT_INTEGER && b.type == OT_INTEGER && ins.a <= kMul)
            {
                SQInteger x = a.value.integer, y = b.value.integer;
                a.value.integer = ins.a == kAdd   ? SQInteger(uint64_t(x) + uint64_t(y))
                                  : ins.a == kSub ? SQInteger(uint64_t(x) - uint64_t(y))
                                                  : SQInteger(uint64_t(x) * uint64_t(y));
                --sp;
                NEXT();
            }
            SAVE();
            Value r = arith(ins.a, a, b);
            RESTORE();
            (--sp)->setNull();
            sp[-1] = std::move(r);
            break;
        }
        case Op::ArithLocal:
        op_ArithLocal:
        {
            Value& l = base[ins.arg];
            if (l.type == OT_INTEGER && sp[-1].type == OT_INTEGER && ins.a <= kMul)
            {
                SQInteger x = l.value.integer, y = sp[-1].value.integer;
                SQInteger r = ins.a == kAdd   ? SQInteger(uint64_t(x) + uint64_t(y))
                              : ins.a == kSub ? SQInteger(uint64_t(x) - uint64_t(y))
                                              : SQInteger(uint64_t(x) * uint64_t(y));
                l.value.integer = r;
                sp[-1].value.integer = r;
                NEXT();
            }
            SAVE();
            Value r = arith(ins.a, base[ins.arg], sp[-1]);
            RESTORE();
            base[ins.arg] = r;
            sp[-1] = std::move(r);
            break;
        }
        case Op::ArithField:
        op_ArithField:
        {
            SAVE();
            Value obj = sp[-3], key = sp[-2], operand = sp[-1];
            Value cur;
            getOrRaise(obj, key, cur);
            Value r = arith(ins.a, cur, operand);
            set(obj, key, r);
            RESTORE();
            sp[-1].setNull();
            sp[-2].setNull();
            sp -= 2;
            sp[-1] = std::move(r);
            break;
        }
        case Op::IncLocal:
        op_IncLocal:
        {
            Value& v = base[ins.arg];
            if (v.type == OT_INTEGER)
            {
                SQInteger old = v.value.integer;
                v.value.integer = SQInteger(uint64_t(old) + uint64_t(SQInteger(ins.a) - 1));
                Value& d = *sp++;
                d.setNull();
                d.type = OT_INTEGER;
                d.value.integer = ins.b == 1 ? old : v.value.integer;
                NEXT();
            }
            SAVE();
            Value old = v;
            Value r = arith(kAdd, old, Value(SQInteger(ins.a) - 1));
            RESTORE();
            base[ins.arg] = r;
            *sp++ = ins.b == 1 ? old : r;
            break;
        }
        case Op::IncOuter:
        op_IncOuter:
        {
            Value& v = cl->outers[size_t(ins.arg)].as<OuterObject>()->get();
            SAVE();
            Value old = v;
            Value r = arith(kAdd, old, Value(SQInteger(ins.a) - 1));
            RESTORE();
            cl->outers[size_t(ins.arg)].as<OuterObject>()->get() = r;
            *sp++ = ins.b == 1 ? old : r;
            break;
        }
        case Op::IncEnv:
        op_IncEnv:
        {
            SAVE();
            Value self = base[0];
            Value old;
            const Value& root = cl->root.type == OT_TABLE ? cl->root : rt->roottable;
            Value target = self;
            if (!get(self, K[ins.arg], old))
            {
                target = root;
                getOrRaise(root, K[ins.arg], old);
            }
            Value r = arith(kAdd, old, Value(SQInteger(ins.a) - 1));
            set(target, K[ins.arg], r);
            RESTORE();
            *sp++ = ins.b == 1 ? old : r;
            break;
        }
        case Op::IncField:
        op_IncField:
        {
            SAVE();
            Value obj = sp[-2], key = sp[-1];
            Value old;
            getOrRaise(obj, key, old);
            Value r = arith(kAdd, old, Value(SQInteger(ins.a) - 1));
            set(obj, key, r);
            RESTORE();
            (--sp)->setNull();
            sp[-1] = ins.b == 1 ? old : r;
            break;
        }
        case Op::Neg:
        op_Neg:
        {
            Value& v = sp[-1];
            if (v.type == OT_INTEGER)
                v.value.integer = SQInteger(0 - uint64_t(v.value.integer));
            else if (v.type == OT_FLOAT)
                v.value.number = -v.value.number;
            else
            {
                SAVE();
                Value r;
                if (!unaryMeta(v, rt->names.unm, r))
                    raise("attempt to negate a %s", typeName(v.type));
                RESTORE();
                sp[-1] = std::move(r);
            }
            NEXT();
        }
        case Op::BitNot:
        op_BitNot:
            if (sp[-1].type != OT_INTEGER)
            {
                SAVE();
                raise("attempt to perform a bitwise op on a %s", typeName(sp[-1].type));
            }
            sp[-1].value.integer = ~sp[-1].value.integer;
            NEXT();
        case Op::Not:
        op_Not:
            sp[-1] = Value::boolean(isFalse(sp[-1]));
            NEXT();
        case Op::Eq:
        op_Eq:
        case Op::Ne:
        op_Ne:
        {
            bool r = equal(sp[-2], sp[-1]);
            (--sp)->setNull();
            sp[-1] = Value::boolean(ins.op == Op::Eq ? r : !r);
            NEXT();
        }
        case Op::Lt:
        op_Lt:
        case Op::Le:
        op_Le:
        case Op::Gt:
        op_Gt:
        case Op::Ge:
        op_Ge:
        case Op::Cmp3:
        op_Cmp3:
        {
            SQInteger c;
            if (sp[-2].type == OT_INTEGER && sp[-1].type == OT_INTEGER)
            {
                c = sp[-2].value.integer < sp[-1].value.integer   ? -1
                    : sp[-2].value.integer > sp[-1].value.integer ? 1
                                                                  : 0;
            }
            else
            {
                SAVE();
                c = compare(sp[-2], sp[-1]);
                RESTORE();
            }
            (--sp)->setNull();
            switch (ins.op)
            {
            case Op::Lt:
                sp[-1] = Value::boolean(c < 0);
                break;
            case Op::Le:
                sp[-1] = Value::boolean(c <= 0);
                break;
            case Op::Gt:
                sp[-1] = Value::boolean(c > 0);
                break;
            case Op::Ge:
                sp[-1] = Value::boolean(c >= 0);
                break;
            default:
                sp[-1] = Value(c);
                break;
            }
            NEXT();
        }
        case Op::In:
        op_In:
        {
            SAVE();
            bool r = in(sp[-2], sp[-1]);
            RESTORE();
            (--sp)->setNull();
            sp[-1] = Value::boolean(r);
            NEXT();
        }
        case Op::InstanceOf:
        op_InstanceOf:
        {
            SAVE();
            bool r = instanceOf(sp[-2], sp[-1]);
            (--sp)->setNull();
            sp[-1] = Value::boolean(r);
            NEXT();
        }
        case Op::TypeOf:
        op_TypeOf:
        {
            SAVE();
            Value r = typeOf(sp[-1]);
            RESTORE();
            sp[-1] = std::move(r);
            break;
        }
        case Op::Clone:
        op_Clone:
        {
            SAVE();
            if (rt->budget > 0)
                chargeBulk(sp[-1]);
            Value r = cloneValue(sp[-1]);
            RESTORE();
            sp[-1] = std::move(r);
            break;
        }
        case Op::Jump:
        op_Jump:
            pc += ins.arg;
            if (ins.arg < 0)
                STEP();
            NEXT();
        case Op::JumpIfFalse:
        op_JumpIfFalse:
            if (isFalse(*--sp))
            {
                pc += ins.arg;
                if (ins.arg < 0)
                    STEP();
            }
            sp->setNull();
            NEXT();
        case Op::JumpIfNotCompare:
        op_JumpIfNotCompare:
        {
            bool holds;
            Value& x = sp[-2];
            Value& y = sp[-1];
            Op cmp = Op(ins.a);
            if (cmp == Op::Eq || cmp == Op::Ne)
            {
                holds = equal(x, y) == (cmp == Op::Eq);
            }
            else
            {
                SQInteger c;
                if (x.type == OT_INTEGER && y.type == OT_INTEGER)
                {
                    c = x.value.integer < y.value.integer ? -1 : x.value.integer > y.value.integer ? 1 : 0;
                }
                else
                {
                    SAVE();
                    c = compare(x, y);
                    RESTORE();
                }
                holds = cmp == Op::Lt ? c < 0 : cmp == Op::Le ? c <= 0 : cmp == Op::Gt ? c > 0 : c >= 0;
            }
            (--sp)->setNull();
            (--sp)->setNull();
            if (!holds)
                pc += ins.arg;
            NEXT();
        }
        case Op::ArithInt:
        op_ArithInt:
        {
            Value& v = sp[-1];
            if (v.type == OT_INTEGER && (ins.a == kMod || ins.a == kDiv) && ins.arg > 0)
            {
                v.value.integer = ins.a == kMod ? v.value.integer % ins.arg : v.value.integer / ins.arg;
                NEXT();
            }
            if (v.type == OT_INTEGER && ins.a <= kMul)
            {
                SQInteger x = v.value.integer, y = ins.arg;
                v.value.integer = ins.a == kAdd   ? SQInteger(uint64_t(x) + uint64_t(y))
                                  : ins.a == kSub ? SQInteger(uint64_t(x) - uint64_t(y))
                                                  : SQInteger(uint64_t(x) * uint64_t(y));
                NEXT();
            }
            SAVE();
            Value r = arith(ins.a, v, Value(SQInteger(ins.arg)));
            RESTORE();
            sp[-1] = std::move(r);
            break;
        }
        case Op::JumpIfNotCompareInt:
        op_JumpIfNotCompareInt:
        {
            Op cmp = Op(ins.a);
            SQInteger k = int16_t(ins.b);
            bool holds;
            if (sp[-1].type == OT_INTEGER)
            {
                SQInteger x = sp[-1].value.integer;
                holds = cmp == Op::Lt   ? x < k
                        : cmp == Op::Le ? x <= k
                        : cmp == Op::Gt ? x > k
                        : cmp == Op::Ge ? x >= k
                        : cmp == Op::Eq ? x == k
                                        : x != k;
            }
            else if (cmp == Op::Eq || cmp == Op::Ne)
            {
                holds = equal(sp[-1], Value(k)) == (cmp == Op::Eq);
            }
            else
            {
                SAVE();
                SQInteger c = compare(sp[-1], Value(k));
                RESTORE();
                holds = cmp == Op::Lt ? c < 0 : cmp == Op::Le ? c <= 0 : cmp == Op::Gt ? c > 0 : c >= 0;
            }
            (--sp)->setNull();
            if (!holds)
                pc += ins.arg;
            NEXT();
        }
        case Op::LocalArithInt:
        op_LocalArithInt:
        {
            const Value& l = base[ins.b];
            SQInteger y = ins.arg;
            if (l.type == OT_INTEGER && (ins.a <= kMul || y > 0))
            {
                uint64_t x = uint64_t(l.value.integer);
                SQInteger r = ins.a == kAdd   ? SQInteger(x + uint64_t(y))
                              : ins.a == kSub ? SQInteger(x - uint64_t(y))
                              : ins.a == kMul ? SQInteger(x * uint64_t(y))
                              : ins.a == kDiv ? l.value.integer / y
                                              : l.value.integer % y;
                Value& d = *sp++;
                d.setNull();
                d.type = OT_INTEGER;
                d.value.integer = r;
                NEXT();
            }
            *sp++ = l;
            SAVE();
            Value r = arith(ins.a, sp[-1], Value(y));
            RESTORE();
            sp[-1] = std::move(r);
            break;
        }
        case Op::JumpIfTrue:
        op_JumpIfTrue:
            if (!isFalse(*--sp))
            {
                pc += ins.arg;
                if (ins.arg < 0)
                    STEP();
            }
            sp->setNull();
            NEXT();
        case Op::AndJump:
        op_AndJump:
            if (isFalse(sp[-1]))
                pc += ins.arg;
            else
                (--sp)->setNull();
            NEXT();
        case Op::OrJump:
        op_OrJump:
            if (!isFalse(sp[-1]))
                pc += ins.arg;
            else
                (--sp)->setNull();
            NEXT();
        case Op::PrepMethod:
        op_PrepMethod:
            if (!fastGet(sp[-2], sp[-1], *sp))
            {
                Value fn;
                SAVE();
                getOrRaise(sp[-2], sp[-1], fn);
                RESTORE();
                *sp = std::move(fn);
            }
            sp[-1] = std::move(sp[-2]);
            sp[-2] = std::move(*sp);
            NEXT();
        case Op::TailCall:
        op_TailCall:
        {
            SQInteger nargs = ins.arg;
            Value* fnSlot = sp - nargs - 1;
            if (fnSlot->type == OT_CLOSURE && !fnSlot->as<ClosureObject>()->fn()->generator &&
                !f->generator && !f->boundary && !f->constructing && frames.size() - 1 > stopFrame)
            {
                SQInteger dst = f->base - 1;
                closeOuters(f->base);
                Value* to = stack.data() + dst;
                for (SQInteger i = 0; i <= nargs; ++i)
                    to[i] = std::move(fnSlot[i]);
                for (Value* q = to + nargs + 1; q < sp; ++q)
                    q->setNull();
                handlers.resize(f->handlerBase);
                frames.pop_back();
                top = dst + nargs + 1;
                enterClosure(dst, nargs);
                LOAD_FRAME();
                NEXT();
            }
        }
            [[fallthrough]];
        case Op::Call:
        op_Call:
        {
            SQInteger nargs = ins.arg;
            Value* fnSlot = sp - nargs - 1;
            SQInteger fnIdx = fnSlot - stack.data();
            if (fnSlot->type == OT_CLOSURE)
            {
                ClosureObject* callee = fnSlot->as<ClosureObject>();
                FunctionProto* p = callee->fn();
                // The usual call, entered here: every parameter passed, no bound environment, room
                // on the stack and no debug hook. The arguments already sit where the locals go.
                if (nargs == p->paramCount && !p->varargs && !p->generator &&
                    callee->env.type != OT_WEAKREF && frames.size() < kMaxFrames &&
                    fnIdx + 1 + p->stackSize + kNativeReserve <= SQInteger(stack.size()) &&
                    !rt->nativeDebugHook && rt->debugHook.type == OT_NULL)
                {
                    f->pc = pc;
                    if (--rt->stepsLeft <= 0)
                    {
                        top = sp - stack.data();
                        budgetExhausted();
                    }
                    frames.push_back(
                        Frame{callee, p->code.data(), fnIdx + 1, handlers.size(), nullptr, false, false});
                    f = &frames.back();
                    cl = callee;
                    K = p->constants.data();
                    pc = p->code.data();
                    base = fnSlot + 1;
                    NEXT();
                }
                if (!p->generator)
                {
                    SAVE();
                    enterClosure(fnIdx, nargs);
                    LOAD_FRAME();
                    NEXT();
                }
            }
            if (fnSlot->type == OT_CLASS)
            {
                ClassObject* c = fnSlot->as<ClassObject>();
                if (c->constructor.type == OT_CLOSURE && !c->constructor.as<ClosureObject>()->fn()->generator)
                {
                    // construct in this loop: no nested interpreter for the constructor
                    SAVE();
                    fnSlot[1] = Value(InstanceObject::create(rt, c), OT_INSTANCE);
                    fnSlot[0] = c->constructor;
                    enterClosure(fnIdx, nargs);
                    frames.back().constructing = true;
                    LOAD_FRAME();
                    NEXT();
                }
            }
            if (ins.a == 1 && fnSlot->type != OT_CLOSURE && fnSlot->type != OT_NATIVECLOSURE)
            {
                // rawcall bypasses _call
                SAVE();
                raise("attempt to call '%s'", typeName(fnSlot->type));
            }
            SAVE();
            top = fnIdx + 1 + nargs;
            callSlot(fnIdx, nargs);
            RESTORE();
            NEXT();
        }
        case Op::Return:
        op_Return:
        case Op::ReturnNull:
        op_ReturnNull:
        {
            Value result;
            if (ins.op == Op::Return)
                result = std::move(*--sp);
            if ((rt->nativeDebugHook || !rt->debugHook.isNull()) && !inDebugHook)
            {
                top = sp - stack.data();
                f->pc = pc;
                Value keep = result;
                debugEvent('r', *f, -1);
                RESTORE();
            }
            SQInteger fnIdx = f->base - 1;
            if (openOuters && openOuters->slot >= f->base)
                closeOuters(f->base);
            if (f->constructing)
                result = base[0];
            for (Value* q = base; q < sp; ++q)
                q->setNull();
            base[-1] = std::move(result);
            if (handlers.size() > f->handlerBase)
                handlers.resize(f->handlerBase);
            if (f->generator)
            {
                f->generator->state = GeneratorObject::Dead;
            }
            bool boundary = f->boundary;
            frames.pop_back();
            top = fnIdx + 1;
            if (boundary || frames.size() <= stopFrame)
                return;
        }
            LOAD_FRAME();
            NEXT();
        case Op::NewTable:
        op_NewTable:
            *sp++ = Value(new (rt) TableObject(rt, ins.arg), OT_TABLE);
            NEXT();
        case Op::NewArray:
        op_NewArray:
        {
            ArrayObject* a = new (rt) ArrayObject(rt);
            a->items.reserve(size_t(ins.arg));
            *sp++ = Value(a, OT_ARRAY);
            NEXT();
        }
        case Op::ArrayPush:
        op_ArrayPush:
            sp[-2].as<ArrayObject>()->items.push_back(std::move(sp[-1]));
            --sp;
            NEXT();
        case Op::TableSlot:
        op_TableSlot:
            if (sp[-2].isNull())
            {
                SAVE();
                raise("null cannot be used as index");
            }
            sp[-3].as<TableObject>()->set(sp[-2], sp[-1]);
            (--sp)->setNull();
            (--sp)->setNull();
            NEXT();
        case Op::MakeClosure:
        op_MakeClosure:
        {
            FunctionProto* p = cl->fn()->children[size_t(ins.arg)].as<FunctionProto>();
            ClosureObject* c = new (rt) ClosureObject(rt, p);
            Value cv(c, OT_CLOSURE);
            for (const OuterInfo& o : p->outers)
            {
                if (o.fromParentLocal)
                    c->outers.push_back(Value(findOuter(f->base + o.index), OT_CAPTURE));
                else
                    c->outers.push_back(cl->outers[size_t(o.index)]);
            }
            for (int i = ins.b; i > 0; --i)
                c->defaults.push_back(std::move(sp[-i]));
            for (int i = 0; i < ins.b; ++i)
                (--sp)->setNull();
            // a function keeps the root table in force where it was created
            c->root = cl->root.type == OT_TABLE ? cl->root : rt->roottable;
            *sp++ = std::move(cv);
            break;
        }
        case Op::BindEnv:
        op_BindEnv:
        {
            // stack: env closure
            Value env = sp[-2];
            if (env.type != OT_TABLE && env.type != OT_CLASS && env.type != OT_INSTANCE)
            {
                SAVE();
                raise("cannot bind a %s as environment object", typeName(env.type));
            }
            sp[-1].as<ClosureObject>()->env = weakRef(env);
            sp[-2] = std::move(sp[-1]);
            --sp;
            break;
        }
        case Op::NewClass:
        op_NewClass:
        {
            Value attrs, baseCls;
            if (ins.b)
                attrs = std::move(*--sp);
            if (ins.a)
                baseCls = std::move(*--sp);
            SAVE();
            if (ins.a)
            {
                if (baseCls.type != OT_CLASS)
                    raise("trying to inherit from a %s", typeName(baseCls.type));
            }
            ClassObject* c = new (rt) ClassObject(rt, ins.a ? baseCls.as<ClassObject>() : nullptr);
            Value cv(c, OT_CLASS);
            c->attributes = attrs;
            if (ins.a)
            {
                Value fn;
                if (baseCls.as<ClassObject>()->findMember(rt->names.inherited, fn) &&
                    (fn.type == OT_CLOSURE || fn.type == OT_NATIVECLOSURE))
                {
                    // runs with the new class as 'this' and receives its attributes
                    call(fn, cv, {attrs});
                }
            }
            RESTORE();
            *sp++ = std::move(cv);
            break;
        }
        case Op::ClassMember:
        op_ClassMember:
        {
            SAVE();
            Value val = std::move(*--sp);
            Value key = std::move(*--sp);
            Value attrs;
            if (ins.b)
                attrs = std::move(*--sp);
            top = sp - stack.data();
            ClassObject* c = sp[-1].as<ClassObject>();
            if (val.type == OT_CLOSURE)
                val.as<ClosureObject>()->ownerClass = sp[-1];
            Value fn;
            if (c->sealed)
                raise("trying to modify a class that has already been instantiated");
            if (c->findMember(rt->names.newmember, fn) &&
                (fn.type == OT_CLOSURE || fn.type == OT_NATIVECLOSURE))
            {
                call(fn, sp[-1], {key, val, attrs, Value::boolean(ins.a != 0)});
            }
            else
            {
                if (c->locked && val.type != OT_CLOSURE && val.type != OT_NATIVECLOSURE)
                    raise("trying to modify a class that has already been instantiated");
                c->newMember(key, val, attrs, ins.a != 0);
            }
            RESTORE();
            break;
        }
        case Op::GetBase:
        op_GetBase:
        {
            const Value& owner = cl->ownerClass;
            if (owner.type == OT_CLASS && owner.as<ClassObject>()->base())
                *sp++ = owner.as<ClassObject>()->baseClass;
            else
                (sp++)->setNull();
            NEXT();
        }
        case Op::ForeachInit:
        op_ForeachInit:
            (sp++)->setNull();
            (sp++)->setNull();
            (sp++)->setNull();
            NEXT();
        case Op::ForeachNext:
        op_ForeachNext:
        {
            SAVE();
            bool done;
            foreachNext(f->base + ins.a, done);
            RESTORE();
            if (done)
                pc += ins.arg;
            NEXT();
        }
        case Op::Try:
        op_Try:
            handlers.push_back(TryHandler{frames.size() - 1, SQInteger(sp - stack.data()), pc + ins.arg, 0});
            NEXT();
        case Op::PopTry:
        op_PopTry:
            handlers.pop_back();
            NEXT();
        case Op::Throw:
        op_Throw:
        {
            SAVE();
            Value v = std::move(*--sp);
            top = sp - stack.data();
            raiseValue(v);
        }
        case Op::Yield:
        op_Yield:
        {
            GeneratorObject* g = f->generator;
            if (!g)
            {
                SAVE();
                raise("trying to yield a '%s',only genenerator can be yielded", typeName(base[-1].type));
            }
            Value v = sp[-1];
            // outers of this frame follow its locals into the generator until it resumes
            while (openOuters && openOuters->slot >= f->base)
            {
                OuterObject* o = openOuters;
                openOuters = o->nextOpen;
                o->nextOpen = nullptr;
                o->owner = nullptr;
                o->parked = g;
                o->storage = &g->stack;
                o->slot -= f->base;
                g->parkedOuters.push_back(Value(o, OT_CAPTURE));
            }
            g->stack.clear();
            for (Value* q = base; q < sp; ++q)
                g->stack.push_back(std::move(*q));
            g->stack.back().setNull(); // the yielded value went to the resumer; the slot is popped on resume
            // a suspended generator does not keep its 'this' alive
            g->thisIsWeak = g->stack[0].counted() && g->stack[0].type != OT_WEAKREF;
            if (g->thisIsWeak)
                g->stack[0] = weakRef(g->stack[0]);
            g->pc = pc;
            g->handlers.clear();
            for (size_t i = f->handlerBase; i < handlers.size(); ++i)
                g->handlers.push_back(TryHandler{0, handlers[i].stackTop - f->base, handlers[i].target, 0});
            handlers.resize(f->handlerBase);
            g->state = GeneratorObject::Suspended;
            SQInteger fnIdx = f->base - 1;
            stack[size_t(fnIdx)] = std::move(v);
            frames.pop_back();
            top = fnIdx + 1;
            return;
        }
        case Op::Resume:
        op_Resume:
        {
            SAVE();
            if (sp[-1].type != OT_GENERATOR)
                raise("trying to resume a '%s',only genenerator can be resumed", typeName(sp[-1].type));
            Value g = sp[-1];
            Value r = resumeGenerator(g.as<GeneratorObject>());
            RESTORE();
            sp[-1] = std::move(r);
            break;
        }
        case Op::Close:
        op_Close:
            closeOuters(f->base + ins.arg);
            NEXT();
        case Op::OpCount:
        op_OpCount:
            NEXT();
        case Op::LineMark:
        op_LineMark:
            if ((rt->nativeDebugHook || !rt->debugHook.isNull()) && !inDebugHook)
            {
                SAVE();
                debugEvent('l', *f, ins.arg);
                RESTORE();
            }
            NEXT();
        }
    }
#undef NEXT
#undef LOAD_FRAME
#undef SAVE
#undef RESTORE
#undef STEP
}

} // namespace SquirrelEngine
