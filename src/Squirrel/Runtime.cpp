#include <Squirrel/Runtime.h>

#include <Squirrel/ArrayObject.h>
#include <Squirrel/StringObject.h>

#include <cstdint>
#include <cstring>

namespace SquirrelEngine
{

Runtime::Runtime() : strings(1024, StringSlot{0, nullptr}), gcHead(this, OT_NULL, false)
{
    gcHead.gcNext = gcHead.gcPrev = &gcHead;
    names.constructor = intern("constructor");
    names.set = intern("_set");
    names.get = intern("_get");
    names.newslot = intern("_newslot");
    names.delslot = intern("_delslot");
    names.add = intern("_add");
    names.sub = intern("_sub");
    names.mul = intern("_mul");
    names.div = intern("_div");
    names.modulo = intern("_modulo");
    names.unm = intern("_unm");
    names.typeofName = intern("_typeof");
    names.cmp = intern("_cmp");
    names.call = intern("_call");
    names.cloned = intern("_cloned");
    names.nexti = intern("_nexti");
    names.tostring = intern("_tostring");
    names.inherited = intern("_inherited");
    names.newmember = intern("_newmember");
}

Runtime::~Runtime()
{
    names = Names();
}

int Runtime::typeBit(SQObjectType t)
{
    int bit = 0;
    uint32_t x = uint32_t(t);
    while (x > 1)
    {
        x >>= 1;
        bit++;
    }
    return bit;
}

Value Runtime::intern(const char* s)
{
    return intern(s, std::strlen(s));
}

namespace
{
StringObject* const kRemoved = reinterpret_cast<StringObject*>(uintptr_t(1));
}

void Runtime::rehashStrings(size_t capacity)
{
    std::vector<StringSlot> old(capacity, StringSlot{0, nullptr});
    old.swap(strings);
    stringFilled = 0;
    size_t mask = strings.size() - 1;
    for (const StringSlot& e : old)
    {
        if (!e.str || e.str == kRemoved)
            continue;
        size_t i = size_t(e.hash) & mask;
        while (strings[i].str)
            i = (i + 1) & mask;
        strings[i] = e;
        stringFilled++;
    }
}

Value Runtime::intern(const char* s, size_t len)
{
    SQHash h = StringObject::hashOf(s, len);
    size_t mask = strings.size() - 1;
    size_t i = size_t(h) & mask;
    size_t firstFree = SIZE_MAX;
    for (;;)
    {
        StringSlot& e = strings[i];
        if (!e.str)
            break;
        if (e.str == kRemoved)
        {
            if (firstFree == SIZE_MAX)
                firstFree = i;
        }
        else if (e.hash == h && size_t(e.str->length) == len && std::memcmp(e.str->chars, s, len) == 0)
        {
            return Value(e.str, OT_STRING);
        }
        i = (i + 1) & mask;
    }
    StringObject* str = StringObject::create(this, s, len, h);
    if (firstFree != SIZE_MAX)
    {
        strings[firstFree] = StringSlot{h, str};
    }
    else
    {
        strings[i] = StringSlot{h, str};
        stringFilled++;
    }
    stringCount++;
    Value result(str, OT_STRING);
    if (stringFilled * 4 >= strings.size() * 3)
        rehashStrings(stringCount * 4 > strings.size() ? strings.size() * 2 : strings.size());
    return result;
}

void Runtime::forgetString(StringObject* s)
{
    size_t mask = strings.size() - 1;
    for (size_t i = size_t(s->hash) & mask; strings[i].str; i = (i + 1) & mask)
    {
        if (strings[i].str == s)
        {
            strings[i].str = kRemoved;
            stringCount--;
            return;
        }
    }
}

void Runtime::track(GcObject* o)
{
    o->gcNext = gcHead.gcNext;
    o->gcPrev = &gcHead;
    gcHead.gcNext->gcPrev = o;
    gcHead.gcNext = o;
}

void Runtime::untrack(GcObject* o)
{
    o->gcPrev->gcNext = o->gcNext;
    o->gcNext->gcPrev = o->gcPrev;
    o->gcNext = o->gcPrev = nullptr;
}

SQInteger Runtime::collect(Value* resurrected)
{
    // Trial deletion: references that come from other tracked objects are subtracted; whatever
    // keeps a positive count is referenced from outside (stack, host, runtime) and is a root.
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext)
        o->gcCount = o->refs;
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext)
    {
        o->visitChildren(
            [](const Value& v)
            {
                if (v.counted() && v.obj()->tracked)
                    v.obj()->gcCount--;
            });
    }
    std::vector<GcObject*> work;
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext)
    {
        if (o->gcCount > 0)
            work.push_back(o);
    }
    for (GcObject* o : work)
        o->gcCount = -1;
    while (!work.empty())
    {
        GcObject* o = work.back();
        work.pop_back();
        o->visitChildren(
            [&work](const Value& v)
            {
                if (v.counted() && v.obj()->tracked && v.obj()->gcCount >= 0)
                {
                    v.obj()->gcCount = -1;
                    work.push_back(v.obj());
                }
            });
    }
    std::vector<GcObject*> garbage;
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext)
    {
        if (o->gcCount >= 0)
            garbage.push_back(o);
    }
    for (GcObject* o : garbage)
        o->refs++;
    SQInteger n = SQInteger(garbage.size());
    if (resurrected)
    {
        ArrayObject* arr = new (this) ArrayObject(this);
        *resurrected = Value(arr, OT_ARRAY);
        for (GcObject* o : garbage)
            arr->items.push_back(Value(o, o->kind));
        for (GcObject* o : garbage)
            GcObject::release(o);
        return n;
    }
    for (GcObject* o : garbage)
        o->finalize();
    for (GcObject* o : garbage)
        o->dropChildren();
    for (GcObject* o : garbage)
        GcObject::release(o);
    return n;
}

void Runtime::shutdown()
{
    closing = true;
    roottable.setNull();
    registry.setNull();
    consttable.setNull();
    errorHandler.setNull();
    debugHook.setNull();
    for (Value& d : delegates)
        d.setNull();
    collect();
    // Whatever is left is still referenced by the host; break it apart so nothing dangles.
    std::vector<GcObject*> rest;
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext)
        rest.push_back(o);
    for (GcObject* o : rest)
        o->refs++;
    for (GcObject* o : rest)
        o->dropChildren();
    for (GcObject* o : rest)
        GcObject::release(o);
}

} // namespace SquirrelEngine
