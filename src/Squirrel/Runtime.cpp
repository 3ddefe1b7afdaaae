#include "Runtime.h"

#include "ArrayObject.h"
#include "StringObject.h"

#include <cstring>

namespace SquirrelEngine {

Runtime::Runtime() : buckets(256, nullptr), gcHead(this, OT_NULL, false) {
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

Runtime::~Runtime() { names = Names(); }

int Runtime::typeBit(SQObjectType t) {
    int bit = 0;
    uint32_t x = uint32_t(t);
    while (x > 1) {
        x >>= 1;
        bit++;
    }
    return bit;
}

Value Runtime::intern(const char* s) { return intern(s, std::strlen(s)); }

Value Runtime::intern(const char* s, size_t len) {
    SQHash h = StringObject::hashOf(s, len);
    size_t b = size_t(h & (buckets.size() - 1));
    for (StringObject* p = buckets[b]; p; p = p->nextInBucket) {
        if (p->hash == h && size_t(p->length) == len && std::memcmp(p->chars, s, len) == 0)
            return Value(p, OT_STRING);
    }
    if (size_t(stringCount) >= buckets.size()) {
        std::vector<StringObject*> old(buckets.size() * 2, nullptr);
        old.swap(buckets);
        for (StringObject* head : old) {
            while (head) {
                StringObject* next = head->nextInBucket;
                size_t nb = size_t(head->hash & (buckets.size() - 1));
                head->nextInBucket = buckets[nb];
                buckets[nb] = head;
                head = next;
            }
        }
        b = size_t(h & (buckets.size() - 1));
    }
    StringObject* str = StringObject::create(this, s, len, h);
    str->nextInBucket = buckets[b];
    buckets[b] = str;
    stringCount++;
    return Value(str, OT_STRING);
}

void Runtime::forgetString(StringObject* s) {
    StringObject** p = &buckets[size_t(s->hash & (buckets.size() - 1))];
    while (*p && *p != s) p = &(*p)->nextInBucket;
    if (*p) *p = s->nextInBucket;
    stringCount--;
}

void Runtime::track(GcObject* o) {
    o->gcNext = gcHead.gcNext;
    o->gcPrev = &gcHead;
    gcHead.gcNext->gcPrev = o;
    gcHead.gcNext = o;
}

void Runtime::untrack(GcObject* o) {
    o->gcPrev->gcNext = o->gcNext;
    o->gcNext->gcPrev = o->gcPrev;
    o->gcNext = o->gcPrev = nullptr;
}

SQInteger Runtime::collect(Value* resurrected) {
    // Trial deletion: references that come from other tracked objects are subtracted; whatever
    // keeps a positive count is referenced from outside (stack, host, runtime) and is a root.
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext) o->gcCount = o->refs;
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext) {
        o->visitChildren([](const Value& v) {
            if (v.counted() && v.obj()->tracked) v.obj()->gcCount--;
        });
    }
    std::vector<GcObject*> work;
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext) {
        if (o->gcCount > 0) work.push_back(o);
    }
    for (GcObject* o : work) o->gcCount = -1;
    while (!work.empty()) {
        GcObject* o = work.back();
        work.pop_back();
        o->visitChildren([&work](const Value& v) {
            if (v.counted() && v.obj()->tracked && v.obj()->gcCount >= 0) {
                v.obj()->gcCount = -1;
                work.push_back(v.obj());
            }
        });
    }
    std::vector<GcObject*> garbage;
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext) {
        if (o->gcCount >= 0) garbage.push_back(o);
    }
    for (GcObject* o : garbage) o->refs++;
    SQInteger n = SQInteger(garbage.size());
    if (resurrected) {
        ArrayObject* arr = new ArrayObject(this);
        *resurrected = Value(arr, OT_ARRAY);
        for (GcObject* o : garbage) arr->items.push_back(Value(o, o->kind));
        for (GcObject* o : garbage) GcObject::release(o);
        return n;
    }
    for (GcObject* o : garbage) o->finalize();
    for (GcObject* o : garbage) o->dropChildren();
    for (GcObject* o : garbage) GcObject::release(o);
    return n;
}

void Runtime::shutdown() {
    closing = true;
    roottable.setNull();
    registry.setNull();
    consttable.setNull();
    errorHandler.setNull();
    debugHook.setNull();
    for (Value& d : delegates) d.setNull();
    collect();
    // Whatever is left is still referenced by the host; break it apart so nothing dangles.
    std::vector<GcObject*> rest;
    for (GcObject* o = gcHead.gcNext; o != &gcHead; o = o->gcNext) rest.push_back(o);
    for (GcObject* o : rest) o->refs++;
    for (GcObject* o : rest) o->dropChildren();
    for (GcObject* o : rest) GcObject::release(o);
}

}  // namespace SquirrelEngine
