#include <Squirrel/BaseLibrary.h>

#include <Squirrel/ArrayObject.h>
#include <Squirrel/ClassObject.h>
#include <Squirrel/Compiler.h>
#include <Squirrel/InstanceObject.h>
#include <Squirrel/StringObject.h>
#include <Squirrel/UserDataObject.h>
#include <Squirrel/Vm.h>
#include <Squirrel/WeakRefObject.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace SquirrelEngine
{

namespace
{

// Larger arrays are refused up front rather than left to exhaust memory slot by slot.
constexpr SQInteger kMaxArraySize = SQInteger(1) << 26;

Value& arg(Vm* v, SQInteger i)
{
    return v->stack[size_t(v->frameBase() + i)];
}
SQInteger argc(Vm* v)
{
    return v->top - v->frameBase();
}
SQInteger ret(Vm* v, const Value& r)
{
    v->push(r);
    return 1;
}
const char* cstr(const Value& s)
{
    return s.as<StringObject>()->c_str();
}

// ------------------------------------------------------------ globals

SQInteger g_print(Vm* v)
{
    std::string s = v->toStdString(arg(v, 1));
    if (v->rt->printFn)
        v->rt->printFn(v, "%s", s.c_str());
    return 0;
}

SQInteger g_error(Vm* v)
{
    std::string s = v->toStdString(arg(v, 1));
    if (v->rt->errorFn)
        v->rt->errorFn(v, "%s", s.c_str());
    return 0;
}

SQInteger g_array(Vm* v)
{
    SQInteger n = arg(v, 1).toInt();
    if (n < 0)
        v->raise("negative size");
    if (n > kMaxArraySize)
        v->raise("not enough memory");
    v->chargeItems(n);
    ArrayObject* a = new (v->rt) ArrayObject(v->rt, n);
    Value av(a, OT_ARRAY);
    if (argc(v) > 2)
        std::fill(a->items.begin(), a->items.end(), arg(v, 2));
    return ret(v, av);
}

SQInteger g_seterrorhandler(Vm* v)
{
    v->rt->errorHandler = arg(v, 1);
    return 0;
}

SQInteger g_setdebughook(Vm* v)
{
    v->rt->debugHook = arg(v, 1);
    return 0;
}

SQInteger g_enabledebuginfo(Vm* v)
{
    v->rt->debugInfo = !arg(v, 1).isNull();
    return 0;
}

SQInteger g_getroottable(Vm* v)
{
    return ret(v, v->rt->roottable);
}
SQInteger g_setroottable(Vm* v)
{
    Value old = v->rt->roottable;
    if (arg(v, 1).type != OT_TABLE)
        v->raise("table expected");
    v->rt->roottable = arg(v, 1);
    return ret(v, old);
}
SQInteger g_getconsttable(Vm* v)
{
    return ret(v, v->rt->consttable);
}
SQInteger g_setconsttable(Vm* v)
{
    Value old = v->rt->consttable;
    if (arg(v, 1).type != OT_TABLE)
        v->raise("table expected");
    v->rt->consttable = arg(v, 1);
    return ret(v, old);
}

SQInteger g_assert(Vm* v)
{
    if (isFalse(arg(v, 1)))
    {
        if (argc(v) > 2)
            v->raiseValue(arg(v, 2));
        v->raise("assertion failed");
    }
    return 0;
}

SQInteger g_compilestring(Vm* v)
{
    Value src = arg(v, 1);
    std::string name = argc(v) > 2 ? v->toStdString(arg(v, 2)) : "unnamedbuffer";
    StringObject* s = src.as<StringObject>();
    if (SQ_FAILED(sq_compilebuffer(v, s->c_str(), s->size(), name.c_str(), SQFalse)))
        throw ScriptError{};
    return 1;
}

SQInteger g_collectgarbage(Vm* v)
{
    return ret(v, Value(v->rt->collect()));
}
SQInteger g_resurrectunreachable(Vm* v)
{
    Value arr;
    v->rt->collect(&arr);
    if (arr.as<ArrayObject>()->items.empty())
        return ret(v, Value());
    return ret(v, arr);
}

SQInteger g_type(Vm* v)
{
    return ret(v, v->rt->intern(typeName(arg(v, 1).type)));
}

SQInteger g_callee(Vm* v)
{
    if (v->frames.size() < 2)
        v->raise("no closure in the calls stack");
    const Frame& fr = v->frames[v->frames.size() - 2];
    return ret(v, Value(fr.callee, fr.callee->kind));
}

SQInteger g_dummy(Vm*)
{
    return 0;
}

SQInteger g_newthread(Vm* v)
{
    Value fn = arg(v, 1);
    Vm* t = new (v->rt) Vm(v->rt);
    Value tv(t, OT_THREAD);
    t->threadFunction = fn;
    return ret(v, tv);
}

SQInteger g_suspend(Vm* v)
{
    // without a value the caller receives the 'this' suspend was called with
    v->transfer = argc(v) > 1 ? arg(v, 1) : arg(v, 0);
    return kSuspendRequest;
}

Value stackInfos(Vm* v, Vm* target, SQInteger level)
{
    SQStackInfos si;
    if (SQ_FAILED(sq_stackinfos(target, level, &si)))
        return Value();
    TableObject* t = new (v->rt) TableObject(v->rt);
    Value tv(t, OT_TABLE);
    t->set(v->rt->intern("func"), v->rt->intern(si.funcname ? si.funcname : "unknown"));
    t->set(v->rt->intern("src"), v->rt->intern(si.source ? si.source : "unknown"));
    t->set(v->rt->intern("line"), Value(si.line));
    TableObject* locals = new (v->rt) TableObject(v->rt);
    t->set(v->rt->intern("locals"), Value(locals, OT_TABLE));
    for (SQUnsignedInteger i = 0;; ++i)
    {
        const char* name = sq_getlocal(target, SQUnsignedInteger(level), i);
        if (!name)
            break;
        Value val = target->at(-1);
        target->pop(1);
        locals->set(v->rt->intern(name), val);
    }
    return tv;
}

SQInteger g_getstackinfos(Vm* v)
{
    return ret(v, stackInfos(v, v, arg(v, 1).toInt()));
}

// ------------------------------------------------------------ numbers and bools

SQInteger n_tofloat(Vm* v)
{
    Value& s = arg(v, 0);
    if (s.type == OT_BOOL)
        return ret(v, Value(SQFloat(s.value.boolean ? 1 : 0)));
    return ret(v, Value(s.toFloat()));
}
SQInteger n_tointeger(Vm* v)
{
    Value& s = arg(v, 0);
    if (s.type == OT_BOOL)
        return ret(v, Value(SQInteger(s.value.boolean ? 1 : 0)));
    return ret(v, Value(s.toInt()));
}
SQInteger n_tostring(Vm* v)
{
    return ret(v, v->toString(arg(v, 0)));
}
SQInteger n_tochar(Vm* v)
{
    char c = char(arg(v, 0).toInt());
    return ret(v, v->rt->intern(&c, 1));
}
SQInteger o_weakref(Vm* v)
{
    return ret(v, v->weakRef(arg(v, 0)));
}

// ------------------------------------------------------------ strings

SQInteger s_len(Vm* v)
{
    return ret(v, Value(arg(v, 0).as<StringObject>()->size()));
}

SQInteger s_tointeger(Vm* v)
{
    const char* s = cstr(arg(v, 0));
    int base = argc(v) > 1 ? int(arg(v, 1).toInt()) : 10;
    char* end;
    errno = 0;
    long long r = std::strtoll(s, &end, base);
    if (end == s)
        v->raise("cannot convert the string");
    return ret(v, Value(SQInteger(r)));
}

SQInteger s_tofloat(Vm* v)
{
    const char* s = cstr(arg(v, 0));
    char* end;
    double r = std::strtod(s, &end);
    if (end == s)
        v->raise("cannot convert the string");
    return ret(v, Value(SQFloat(r)));
}

// Reads the optional start and end arguments of slice-like members; negative values count from the
// end. Reversed bounds are reported before bounds outside the sequence.
void sliceRange(Vm* v, SQInteger len, SQInteger& start, SQInteger& end)
{
    start = argc(v) > 1 ? arg(v, 1).toInt() : 0;
    end = argc(v) > 2 && !arg(v, 2).isNull() ? arg(v, 2).toInt() : len;
    if (start < 0)
        start += len;
    if (end < 0)
        end += len;
    if (start > end)
        v->raise("wrong indexes");
    if (start < 0 || end > len)
        v->raise("slice out of range");
}

SQInteger s_slice(Vm* v)
{
    StringObject* s = arg(v, 0).as<StringObject>();
    SQInteger a, b;
    sliceRange(v, s->size(), a, b);
    return ret(v, v->rt->intern(s->c_str() + a, size_t(b - a)));
}

SQInteger s_find(Vm* v)
{
    StringObject* s = arg(v, 0).as<StringObject>();
    StringObject* sub = arg(v, 1).as<StringObject>();
    SQInteger start = argc(v) > 2 ? arg(v, 2).toInt() : 0;
    if (start < 0 || start > s->size())
        return ret(v, Value());
    const char* p = static_cast<const char*>(
        memmem(s->c_str() + start, size_t(s->size() - start), sub->c_str(), size_t(sub->size())));
    if (!p)
        return ret(v, Value());
    return ret(v, Value(SQInteger(p - s->c_str())));
}

SQInteger s_case(Vm* v, bool upper)
{
    StringObject* s = arg(v, 0).as<StringObject>();
    SQInteger a, b;
    sliceRange(v, s->size(), a, b);
    std::string r(s->c_str(), size_t(s->size()));
    for (SQInteger i = a; i < b; ++i)
    {
        auto c = static_cast<unsigned char>(r[size_t(i)]);
        r[size_t(i)] = char(upper ? std::toupper(c) : std::tolower(c));
    }
    return ret(v, v->rt->intern(r));
}
SQInteger s_tolower(Vm* v)
{
    return s_case(v, false);
}
SQInteger s_toupper(Vm* v)
{
    return s_case(v, true);
}

// ------------------------------------------------------------ tables

SQInteger t_len(Vm* v)
{
    Value& s = arg(v, 0);
    if (s.type == OT_TABLE)
        return ret(v, Value(s.as<TableObject>()->count()));
    return ret(v, Value(SQInteger(s.as<ArrayObject>()->items.size())));
}

SQInteger o_rawget(Vm* v)
{
    Value out;
    Value self = arg(v, 0);
    if (!v->get(self, arg(v, 1), out, true))
        v->raise("the index doesn't exist");
    return ret(v, out);
}

SQInteger o_rawset(Vm* v)
{
    Value self = arg(v, 0);
    if (self.type == OT_TABLE)
        v->newSlot(self, arg(v, 1), arg(v, 2), false, true);
    else
        v->set(self, arg(v, 1), arg(v, 2), true);
    return ret(v, self);
}

SQInteger t_rawdelete(Vm* v)
{
    TableObject* t = arg(v, 0).as<TableObject>();
    Value old;
    if (t->get(arg(v, 1), old))
        t->remove(arg(v, 1));
    return ret(v, old);
}

SQInteger o_rawin(Vm* v)
{
    Value self = arg(v, 0);
    Value out;
    return ret(v, Value::boolean(v->get(self, arg(v, 1), out, true)));
}

SQInteger t_clear(Vm* v)
{
    Value self = arg(v, 0);
    if (self.type == OT_TABLE)
        self.as<TableObject>()->clear();
    else
        self.as<ArrayObject>()->items.clear();
    return ret(v, self);
}

SQInteger t_setdelegate(Vm* v)
{
    Value self = arg(v, 0);
    Value d = arg(v, 1);
    for (Value p = d; p.type == OT_TABLE; p = p.as<TableObject>()->delegate)
        if (p.obj() == self.obj())
            v->raise("delegate cycle");
    self.as<TableObject>()->delegate = d;
    return ret(v, self);
}

SQInteger t_getdelegate(Vm* v)
{
    return ret(v, arg(v, 0).as<TableObject>()->delegate);
}

SQInteger t_filter(Vm* v)
{
    Value self = arg(v, 0);
    Value fn = arg(v, 1);
    TableObject* r = new (v->rt) TableObject(v->rt);
    Value rv(r, OT_TABLE);
    Value k, val;
    for (SQInteger pos = 0; (pos = self.as<TableObject>()->next(pos, k, val)) >= 0;)
    {
        if (!isFalse(v->call(fn, self, {k, val})))
            r->set(k, val);
    }
    return ret(v, rv);
}

SQInteger t_map(Vm* v)
{
    Value self = arg(v, 0);
    Value fn = arg(v, 1);
    ArrayObject* r = new (v->rt) ArrayObject(v->rt);
    Value rv(r, OT_ARRAY);
    Value k, val;
    for (SQInteger pos = 0; (pos = self.as<TableObject>()->next(pos, k, val)) >= 0;)
        r->items.push_back(v->call(fn, self, {k, val}));
    return ret(v, rv);
}

SQInteger t_keysValues(Vm* v, bool keys)
{
    Value self = arg(v, 0);
    ArrayObject* a = new (v->rt) ArrayObject(v->rt);
    Value av(a, OT_ARRAY);
    Value k, val;
    for (SQInteger pos = 0; (pos = self.as<TableObject>()->next(pos, k, val)) >= 0;)
        a->items.push_back(keys ? k : val);
    return ret(v, av);
}
SQInteger t_keys(Vm* v)
{
    return t_keysValues(v, true);
}
SQInteger t_values(Vm* v)
{
    return t_keysValues(v, false);
}

// ------------------------------------------------------------ arrays

std::vector<Value>& items(Vm* v)
{
    return arg(v, 0).as<ArrayObject>()->items;
}

SQInteger a_append(Vm* v)
{
    items(v).push_back(arg(v, 1));
    return ret(v, arg(v, 0));
}
SQInteger a_extend(Vm* v)
{
    Value other = arg(v, 1);
    std::vector<Value> copy = other.as<ArrayObject>()->items;
    for (Value& x : copy)
        items(v).push_back(x);
    return ret(v, arg(v, 0));
}
SQInteger a_pop(Vm* v)
{
    auto& it = items(v);
    if (it.empty())
        v->raise("empty array");
    Value last = std::move(it.back());
    it.pop_back();
    return ret(v, last);
}
SQInteger a_top(Vm* v)
{
    auto& it = items(v);
    if (it.empty())
        v->raise("top() on a empty array");
    return ret(v, it.back());
}
SQInteger a_insert(Vm* v)
{
    auto& it = items(v);
    SQInteger i = arg(v, 1).toInt();
    if (i < 0 || i > SQInteger(it.size()))
        v->raise("index out of range");
    it.insert(it.begin() + i, arg(v, 2));
    return ret(v, arg(v, 0));
}
SQInteger a_remove(Vm* v)
{
    auto& it = items(v);
    SQInteger i = arg(v, 1).toInt();
    if (i < 0 || i >= SQInteger(it.size()))
        v->raise("idx out of range");
    Value old = it[size_t(i)];
    it.erase(it.begin() + i);
    return ret(v, old);
}
SQInteger a_resize(Vm* v)
{
    SQInteger n = arg(v, 1).toInt();
    if (n < 0)
        v->raise("resizing to negative length");
    if (n > kMaxArraySize)
        v->raise("resize failed");
    v->chargeItems(n);
    Value fill = argc(v) > 2 ? arg(v, 2) : Value();
    items(v).resize(size_t(n), fill);
    return ret(v, arg(v, 0));
}
SQInteger a_reverse(Vm* v)
{
    std::reverse(items(v).begin(), items(v).end());
    return ret(v, arg(v, 0));
}
SQInteger a_slice(Vm* v)
{
    auto& it = items(v);
    SQInteger a, b;
    sliceRange(v, SQInteger(it.size()), a, b);
    ArrayObject* r = new (v->rt) ArrayObject(v->rt);
    Value rv(r, OT_ARRAY);
    r->items.assign(it.begin() + a, it.begin() + b);
    return ret(v, rv);
}

SQInteger a_sort(Vm* v)
{
    Value self = arg(v, 0);
    Value fn = argc(v) > 1 ? arg(v, 1) : Value();
    std::vector<Value> work = self.as<ArrayObject>()->items;
    size_t originalSize = work.size();
    auto less = [&](const Value& a, const Value& b)
    {
        if (fn.isNull())
        {
            // null sorts first; other values keep the ordering of '<'
            if (a.isNull() || b.isNull())
                return a.isNull() && !b.isNull();
            return v->compare(a, b) < 0;
        }
        // Asked as "does b come after a", so a comparator returning a bool (true = 1) such as
        // @(x, y) x > y orders as well as a three-way one.
        Value r = v->call(fn, v->rt->roottable, {b, a});
        if (r.type == OT_BOOL)
            return r.value.boolean != 0;
        if (!r.isNumber())
            v->raise("numeric value expected as return value of the compare function");
        return r.toInt() > 0;
    };
    // merge sort: a faulty compare function cannot break its invariants
    std::stable_sort(work.begin(), work.end(), less);
    if (self.as<ArrayObject>()->items.size() != originalSize)
        v->raise("array resized during sort operation");
    self.as<ArrayObject>()->items = std::move(work);
    return ret(v, self);
}

// map and apply pass the index and the array only to callbacks that declare parameters for them.
int callbackArgs(const Value& fn)
{
    if (fn.type != OT_CLOSURE)
        return 1;
    FunctionProto* p = fn.as<ClosureObject>()->fn();
    if (p->varargs)
        return 3;
    return std::max(1, std::min(3, p->paramCount - 1));
}

Value callItem(Vm* v, const Value& fn, const Value& self, int nargs, const Value& item, size_t i)
{
    switch (nargs)
    {
    case 1:
        return v->call(fn, self, {item});
    case 2:
        return v->call(fn, self, {item, Value(SQInteger(i))});
    default:
        return v->call(fn, self, {item, Value(SQInteger(i)), self});
    }
}

SQInteger a_map(Vm* v)
{
    Value self = arg(v, 0);
    Value fn = arg(v, 1);
    int nargs = callbackArgs(fn);
    ArrayObject* r = new (v->rt) ArrayObject(v->rt);
    Value rv(r, OT_ARRAY);
    for (size_t i = 0; i < self.as<ArrayObject>()->items.size(); ++i)
    {
        Value item = self.as<ArrayObject>()->items[i];
        r->items.push_back(callItem(v, fn, self, nargs, item, i));
    }
    return ret(v, rv);
}

SQInteger a_apply(Vm* v)
{
    Value self = arg(v, 0);
    Value fn = arg(v, 1);
    int nargs = callbackArgs(fn);
    for (size_t i = 0; i < self.as<ArrayObject>()->items.size(); ++i)
    {
        Value item = self.as<ArrayObject>()->items[i];
        Value r = callItem(v, fn, self, nargs, item, i);
        if (i < self.as<ArrayObject>()->items.size())
            self.as<ArrayObject>()->items[i] = r;
    }
    return ret(v, self);
}

SQInteger a_reduce(Vm* v)
{
    Value self = arg(v, 0);
    Value fn = arg(v, 1);
    auto& it = self.as<ArrayObject>()->items;
    size_t i = 0;
    Value acc;
    if (argc(v) > 2)
        acc = arg(v, 2);
    else
    {
        if (it.empty())
            return ret(v, Value());
        acc = it[0];
        i = 1;
    }
    for (; i < self.as<ArrayObject>()->items.size(); ++i)
    {
        Value item = self.as<ArrayObject>()->items[i];
        acc = v->call(fn, self, {acc, item});
    }
    return ret(v, acc);
}

SQInteger a_filter(Vm* v)
{
    Value self = arg(v, 0);
    Value fn = arg(v, 1);
    ArrayObject* r = new (v->rt) ArrayObject(v->rt);
    Value rv(r, OT_ARRAY);
    for (size_t i = 0; i < self.as<ArrayObject>()->items.size(); ++i)
    {
        Value item = self.as<ArrayObject>()->items[i];
        if (!isFalse(v->call(fn, self, {Value(SQInteger(i)), item})))
            r->items.push_back(item);
    }
    return ret(v, rv);
}

SQInteger a_find(Vm* v)
{
    auto& it = items(v);
    for (size_t i = 0; i < it.size(); ++i)
        if (v->equal(it[i], arg(v, 1)))
            return ret(v, Value(SQInteger(i)));
    return ret(v, Value());
}

// ------------------------------------------------------------ functions

SQInteger f_call(Vm* v)
{
    SQInteger n = argc(v);
    SQInteger at = v->top;
    v->push(arg(v, 0));
    for (SQInteger i = 1; i < n; ++i)
        v->push(arg(v, i));
    if (n < 2)
        v->push(v->rt->roottable);
    v->callSlot(at, n < 2 ? 1 : n - 1);
    return 1;
}

SQInteger f_pcall(Vm* v)
{
    SQInteger n = argc(v);
    SQInteger at = v->top;
    v->push(arg(v, 0));
    for (SQInteger i = 1; i < n; ++i)
        v->push(arg(v, i));
    if (n < 2)
        v->push(v->rt->roottable);
    if (!v->protectedCall(at, n < 2 ? 1 : n - 1, false))
        return 0;
    return 1;
}

SQInteger f_acall_impl(Vm* v, bool prot)
{
    Value args = arg(v, 1);
    auto& it = args.as<ArrayObject>()->items;
    SQInteger at = v->top;
    v->push(arg(v, 0));
    std::vector<Value> copy = it;
    if (copy.empty())
        v->push(v->rt->roottable);
    for (Value& x : copy)
        v->push(x);
    SQInteger nargs = copy.empty() ? 1 : SQInteger(copy.size());
    if (prot)
    {
        if (!v->protectedCall(at, nargs, false))
            return 0;
    }
    else
    {
        v->callSlot(at, nargs);
    }
    return 1;
}
SQInteger f_acall(Vm* v)
{
    return f_acall_impl(v, false);
}
SQInteger f_pacall(Vm* v)
{
    return f_acall_impl(v, true);
}

SQInteger f_setroot(Vm* v)
{
    if (arg(v, 0).type != OT_CLOSURE)
        v->raise("the object is not a closure");
    arg(v, 0).as<ClosureObject>()->root = arg(v, 1);
    return 0;
}
SQInteger f_getroot(Vm* v)
{
    if (arg(v, 0).type != OT_CLOSURE)
        return ret(v, v->rt->roottable);
    Value r = arg(v, 0).as<ClosureObject>()->root;
    return ret(v, r.isNull() ? v->rt->roottable : r);
}

SQInteger f_bindenv(Vm* v)
{
    v->push(arg(v, 0));
    v->push(arg(v, 1));
    if (SQ_FAILED(sq_bindenv(v, -2)))
        throw ScriptError{};
    return 1;
}

SQInteger f_getinfos(Vm* v)
{
    Value self = arg(v, 0);
    TableObject* t = new (v->rt) TableObject(v->rt);
    Value tv(t, OT_TABLE);
    Runtime* rt = v->rt;
    if (self.type == OT_CLOSURE)
    {
        FunctionProto* p = self.as<ClosureObject>()->fn();
        t->set(rt->intern("native"), Value::boolean(false));
        t->set(rt->intern("name"), p->name);
        t->set(rt->intern("src"), p->source);
        ArrayObject* params = new (rt) ArrayObject(rt);
        t->set(rt->intern("parameters"), Value(params, OT_ARRAY));
        params->items.push_back(rt->intern("this"));
        for (const Value& n : p->paramNames)
            params->items.push_back(n);
        if (p->varargs)
        {
            params->items.push_back(rt->intern("vargv"));
            params->items.push_back(rt->intern("..."));
        }
        ArrayObject* defs = new (rt) ArrayObject(rt);
        t->set(rt->intern("defparams"), Value(defs, OT_ARRAY));
        defs->items = self.as<ClosureObject>()->defaults;
        t->set(rt->intern("varargs"), Value(SQInteger(p->varargs ? 1 : 0)));
    }
    else
    {
        NativeClosureObject* nc = self.as<NativeClosureObject>();
        t->set(rt->intern("native"), Value::boolean(true));
        t->set(rt->intern("name"), nc->name);
        t->set(rt->intern("paramscheck"), Value(nc->paramCheck));
        ArrayObject* masks = new (rt) ArrayObject(rt);
        t->set(rt->intern("typecheck"), Value(masks, OT_ARRAY));
        for (uint32_t m : nc->typeMasks)
            masks->items.push_back(Value(SQInteger(m)));
    }
    return ret(v, tv);
}

// ------------------------------------------------------------ classes and instances

SQInteger c_instance(Vm* v)
{
    return ret(v, Value(InstanceObject::create(v->rt, arg(v, 0).as<ClassObject>()), OT_INSTANCE));
}

SQInteger c_getattributes(Vm* v)
{
    v->push(arg(v, 1));
    if (SQ_FAILED(sq_getattributes(v, 1)))
        throw ScriptError{};
    return 1;
}

SQInteger c_setattributes(Vm* v)
{
    v->push(arg(v, 1));
    v->push(arg(v, 2));
    if (SQ_FAILED(sq_setattributes(v, 1)))
        throw ScriptError{};
    return 1;
}

SQInteger c_newmember(Vm* v, bool raw)
{
    v->push(arg(v, 1));
    v->push(arg(v, 2));
    v->push(argc(v) > 3 ? arg(v, 3) : Value());
    SQBool isStatic = argc(v) > 4 && !isFalse(arg(v, 4));
    if (SQ_FAILED(raw ? sq_rawnewmember(v, 1, isStatic) : sq_newmember(v, 1, isStatic)))
        throw ScriptError{};
    return 0;
}
SQInteger c_newmember_(Vm* v)
{
    return c_newmember(v, false);
}
SQInteger c_rawnewmember(Vm* v)
{
    return c_newmember(v, true);
}
SQInteger c_getbase(Vm* v)
{
    return ret(v, arg(v, 0).as<ClassObject>()->baseClass);
}

SQInteger i_getclass(Vm* v)
{
    return ret(v, arg(v, 0).as<InstanceObject>()->classRef);
}

// ------------------------------------------------------------ generators, threads, weakrefs

SQInteger gen_getstatus(Vm* v)
{
    static const char* names[] = {"suspended", "running", "dead"};
    return ret(v, v->rt->intern(names[arg(v, 0).as<GeneratorObject>()->state]));
}

SQInteger threadRun(Vm* v, Vm* t, bool fresh, SQInteger firstArg, bool throwing)
{
    Value keep(t, OT_THREAD);
    if (fresh)
    {
        if (t->state != SQ_VMSTATE_IDLE)
            v->raise("wrong parameter");
        SQInteger at = t->top;
        t->push(t->threadFunction);
        SQInteger n = argc(v);
        t->push(v->rt->roottable);
        for (SQInteger i = firstArg; i < n; ++i)
            t->push(arg(v, i));
        t->state = SQ_VMSTATE_RUNNING;
        t->errorReported = false;
        bool ok = t->protectedCall(at, 1 + n - firstArg, false);
        if (t->state == SQ_VMSTATE_SUSPENDED)
        {
            Value r = t->transfer;
            t->transfer.setNull();
            return ret(v, r);
        }
        t->state = SQ_VMSTATE_IDLE;
        if (!ok)
        {
            v->lastError = t->lastError;
            throw ScriptError{};
        }
        Value r = std::move(t->stack[size_t(at)]);
        t->top = at;
        return ret(v, r);
    }
    if (t->state == SQ_VMSTATE_IDLE)
        v->raise("cannot wakeup a idle thread");
    if (t->state == SQ_VMSTATE_RUNNING)
        v->raise("cannot wakeup a running thread");
    if (throwing)
        t->push(arg(v, 1));
    else
        t->push(argc(v) > 1 ? arg(v, 1) : Value());
    SQRESULT r = sq_wakeupvm(t, SQTrue, SQTrue, SQFalse, throwing ? SQTrue : SQFalse);
    if (SQ_FAILED(r))
    {
        v->lastError = t->lastError;
        if (throwing && argc(v) > 2 && isFalse(arg(v, 2)))
            return 0;
        throw ScriptError{};
    }
    if (t->state == SQ_VMSTATE_SUSPENDED)
    {
        Value res = t->transfer;
        t->transfer.setNull();
        return ret(v, res);
    }
    t->state = SQ_VMSTATE_IDLE;
    Value res = t->top > 0 ? t->stack[size_t(t->top - 1)] : Value();
    t->pop(t->top);
    return ret(v, res);
}

SQInteger th_call(Vm* v)
{
    return threadRun(v, arg(v, 0).as<Vm>(), true, 1, false);
}
SQInteger th_wakeup(Vm* v)
{
    return threadRun(v, arg(v, 0).as<Vm>(), false, 1, false);
}
SQInteger th_wakeupthrow(Vm* v)
{
    return threadRun(v, arg(v, 0).as<Vm>(), false, 1, true);
}
SQInteger th_getstatus(Vm* v)
{
    static const char* names[] = {"idle", "running", "suspended"};
    return ret(v, v->rt->intern(names[arg(v, 0).as<Vm>()->state]));
}
SQInteger th_getstackinfos(Vm* v)
{
    Vm* t = arg(v, 0).as<Vm>();
    return ret(v, stackInfos(v, t, arg(v, 1).toInt()));
}

SQInteger w_ref(Vm* v)
{
    return ret(v, arg(v, 0).as<WeakRefObject>()->get());
}

// ------------------------------------------------------------ registration

struct Entry
{
    const char* name;
    SQInteger (*fn)(Vm*);
    SQInteger nparams;
    const char* mask;
};

void registerInto(Vm* v, TableObject* t, const Entry* entries)
{
    for (const Entry* e = entries; e->name; ++e)
    {
        NativeClosureObject* nc = new (v->rt) NativeClosureObject(v->rt, e->fn);
        Value ncv(nc, OT_NATIVECLOSURE);
        nc->name = v->rt->intern(e->name);
        v->push(ncv);
        sq_setparamscheck(v, e->nparams, e->mask);
        v->pop(1);
        t->set(nc->name, ncv);
    }
}

Value makeDelegate(Vm* v, const Entry* entries)
{
    TableObject* t = new (v->rt) TableObject(v->rt);
    Value tv(t, OT_TABLE);
    registerInto(v, t, entries);
    return tv;
}

const Entry kGlobals[] = {{"print", g_print, 2, nullptr},
                          {"error", g_error, 2, nullptr},
                          {"array", g_array, -2, ".n"},
                          {"seterrorhandler", g_seterrorhandler, 2, nullptr},
                          {"setdebughook", g_setdebughook, 2, nullptr},
                          {"enabledebuginfo", g_enabledebuginfo, 2, nullptr},
                          {"getroottable", g_getroottable, 1, nullptr},
                          {"setroottable", g_setroottable, 2, nullptr},
                          {"getconsttable", g_getconsttable, 1, nullptr},
                          {"setconsttable", g_setconsttable, 2, nullptr},
                          {"assert", g_assert, -2, nullptr},
                          {"compilestring", g_compilestring, -2, ".ss"},
                          {"collectgarbage", g_collectgarbage, 1, nullptr},
                          {"resurrectunreachable", g_resurrectunreachable, 1, nullptr},
                          {"type", g_type, 2, nullptr},
                          {"callee", g_callee, 1, nullptr},
                          {"dummy", g_dummy, 0, nullptr},
                          {"newthread", g_newthread, 2, ".c"},
                          {"suspend", g_suspend, -1, nullptr},
                          {"getstackinfos", g_getstackinfos, 2, ".n"},
                          {nullptr, nullptr, 0, nullptr}};

const Entry kNumber[] = {{"tofloat", n_tofloat, 1, nullptr},     {"tostring", n_tostring, 1, nullptr},
                         {"tointeger", n_tointeger, 1, nullptr}, {"tochar", n_tochar, 1, nullptr},
                         {"weakref", o_weakref, 1, nullptr},     {nullptr, nullptr, 0, nullptr}};

const Entry kString[] = {{"len", s_len, 1, nullptr},
                         {"tointeger", s_tointeger, -1, "sn"},
                         {"tofloat", s_tofloat, 1, nullptr},
                         {"tostring", n_tostring, 1, nullptr},
                         {"slice", s_slice, -1, "s n n|o"},
                         {"find", s_find, -2, "s s n"},
                         {"tolower", s_tolower, -1, "s n n|o"},
                         {"toupper", s_toupper, -1, "s n n|o"},
                         {"weakref", o_weakref, 1, nullptr},
                         {nullptr, nullptr, 0, nullptr}};

const Entry kTable[] = {{"len", t_len, 1, "t"},
                        {"rawget", o_rawget, 2, "t"},
                        {"rawset", o_rawset, 3, "t"},
                        {"rawdelete", t_rawdelete, 2, "t"},
                        {"rawin", o_rawin, 2, "t"},
                        {"weakref", o_weakref, 1, nullptr},
                        {"tostring", n_tostring, 1, nullptr},
                        {"clear", t_clear, 1, "t"},
                        {"setdelegate", t_setdelegate, 2, "t t|o"},
                        {"getdelegate", t_getdelegate, 1, "t"},
                        {"filter", t_filter, 2, "tc"},
                        {"map", t_map, 2, "tc"},
                        {"keys", t_keys, 1, "t"},
                        {"values", t_values, 1, "t"},
                        {nullptr, nullptr, 0, nullptr}};

const Entry kArray[] = {{"len", t_len, 1, "a"},
                        {"append", a_append, 2, "a"},
                        {"push", a_append, 2, "a"},
                        {"extend", a_extend, 2, "aa"},
                        {"pop", a_pop, 1, "a"},
                        {"top", a_top, 1, "a"},
                        {"insert", a_insert, 3, "an"},
                        {"remove", a_remove, 2, "an"},
                        {"resize", a_resize, -2, "an"},
                        {"sort", a_sort, -1, "ac"},
                        {"reverse", a_reverse, 1, "a"},
                        {"slice", a_slice, -1, "a n n|o"},
                        {"weakref", o_weakref, 1, nullptr},
                        {"tostring", n_tostring, 1, nullptr},
                        {"clear", t_clear, 1, "a"},
                        {"map", a_map, 2, "ac"},
                        {"apply", a_apply, 2, "ac"},
                        {"reduce", a_reduce, -2, "ac"},
                        {"filter", a_filter, 2, "ac"},
                        {"find", a_find, 2, "a."},
                        {nullptr, nullptr, 0, nullptr}};

const Entry kFunction[] = {{"call", f_call, -1, "c"},
                           {"pcall", f_pcall, -1, "c"},
                           {"acall", f_acall, 2, "ca"},
                           {"pacall", f_pacall, 2, "ca"},
                           {"weakref", o_weakref, 1, nullptr},
                           {"tostring", n_tostring, 1, nullptr},
                           {"setroot", f_setroot, 2, "ct"},
                           {"getroot", f_getroot, 1, "c"},
                           {"bindenv", f_bindenv, 2, "c x|y|t"},
                           {"getinfos", f_getinfos, 1, "c"},
                           {nullptr, nullptr, 0, nullptr}};

const Entry kClass[] = {{"instance", c_instance, 1, "y"},
                        {"getattributes", c_getattributes, 2, "y."},
                        {"setattributes", c_setattributes, 3, "y.."},
                        {"rawin", o_rawin, 2, "y"},
                        {"weakref", o_weakref, 1, nullptr},
                        {"tostring", n_tostring, 1, nullptr},
                        {"rawget", o_rawget, 2, "y"},
                        {"rawset", o_rawset, 3, "y"},
                        {"newmember", c_newmember_, -3, "y"},
                        {"rawnewmember", c_rawnewmember, -3, "y"},
                        {"getbase", c_getbase, 1, "y"},
                        {nullptr, nullptr, 0, nullptr}};

const Entry kInstance[] = {{"getclass", i_getclass, 1, "x"},   {"rawin", o_rawin, 2, "x"},
                           {"weakref", o_weakref, 1, nullptr}, {"tostring", n_tostring, 1, nullptr},
                           {"rawget", o_rawget, 2, "x"},       {"rawset", o_rawset, 3, "x"},
                           {nullptr, nullptr, 0, nullptr}};

const Entry kGenerator[] = {{"getstatus", gen_getstatus, 1, "g"},
                            {"weakref", o_weakref, 1, nullptr},
                            {"tostring", n_tostring, 1, nullptr},
                            {nullptr, nullptr, 0, nullptr}};

const Entry kThread[] = {{"call", th_call, -1, "v"},
                         {"wakeup", th_wakeup, -1, "v"},
                         {"wakeupthrow", th_wakeupthrow, -2, "v.b"},
                         {"getstatus", th_getstatus, 1, "v"},
                         {"weakref", o_weakref, 1, nullptr},
                         {"tostring", n_tostring, 1, nullptr},
                         {"getstackinfos", th_getstackinfos, 2, "vn"},
                         {nullptr, nullptr, 0, nullptr}};

const Entry kWeakRef[] = {{"ref", w_ref, 1, "w"},
                          {"weakref", o_weakref, 1, nullptr},
                          {"tostring", n_tostring, 1, nullptr},
                          {nullptr, nullptr, 0, nullptr}};

} // namespace

void registerBaseLibrary(Vm* v)
{
    Runtime* rt = v->rt;
    registerInto(v, rt->roottable.as<TableObject>(), kGlobals);
    TableObject* root = rt->roottable.as<TableObject>();
    root->set(rt->intern("_versionnumber_"), Value(SQInteger(SQUIRREL_VERSION_NUMBER)));
    root->set(rt->intern("_version_"), rt->intern(SQUIRREL_VERSION));
    root->set(rt->intern("_charsize_"), Value(SQInteger(sizeof(SQChar))));
    root->set(rt->intern("_intsize_"), Value(SQInteger(sizeof(SQInteger))));
    root->set(rt->intern("_floatsize_"), Value(SQInteger(sizeof(SQFloat))));
    Value number = makeDelegate(v, kNumber);
    rt->delegates[Runtime::typeBit(OT_INTEGER)] = number;
    rt->delegates[Runtime::typeBit(OT_FLOAT)] = number;
    rt->delegates[Runtime::typeBit(OT_BOOL)] = number;
    rt->delegates[Runtime::typeBit(OT_STRING)] = makeDelegate(v, kString);
    rt->delegates[Runtime::typeBit(OT_TABLE)] = makeDelegate(v, kTable);
    rt->delegates[Runtime::typeBit(OT_ARRAY)] = makeDelegate(v, kArray);
    rt->delegates[Runtime::typeBit(OT_CLOSURE)] = makeDelegate(v, kFunction);
    rt->delegates[Runtime::typeBit(OT_CLASS)] = makeDelegate(v, kClass);
    rt->delegates[Runtime::typeBit(OT_INSTANCE)] = makeDelegate(v, kInstance);
    rt->delegates[Runtime::typeBit(OT_GENERATOR)] = makeDelegate(v, kGenerator);
    rt->delegates[Runtime::typeBit(OT_THREAD)] = makeDelegate(v, kThread);
    rt->delegates[Runtime::typeBit(OT_WEAKREF)] = makeDelegate(v, kWeakRef);
}

} // namespace SquirrelEngine
