#include "TableObject.h"

#include "StringObject.h"

#include <cstring>

namespace SquirrelEngine {

namespace {
// A removed slot keeps a null key marked with a non-zero payload so probing continues past it.
inline bool isEmpty(const TableObject::Slot& s) { return s.key.type == OT_NULL && s.key.value.integer == 0; }
inline bool isTomb(const TableObject::Slot& s) { return s.key.type == OT_NULL && s.key.value.integer != 0; }
}

TableObject::TableObject(Runtime* rt, SQInteger cap) : GcObject(rt, OT_TABLE, true) {
    if (cap > 0) {
        SQInteger c = 4;
        while (c * 3 < cap * 4) c <<= 1;
        capacity = c;
        slots = new Slot[size_t(c)];
    }
}

TableObject::~TableObject() { delete[] slots; }

SQHash TableObject::hashKey(const Value& key) {
    switch (key.type) {
    case OT_STRING: return key.as<StringObject>()->hash;
    case OT_FLOAT: {
        uint32_t bits;
        std::memcpy(&bits, &key.value.number, 4);
        return SQHash(bits) * 0x9E3779B97F4A7C15ull;
    }
    case OT_BOOL: return key.value.boolean ? 1 : 2;
    default: {
        uint64_t x = uint64_t(key.value.integer);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return x;
    }
    }
}

Value* TableObject::find(const Value& key) const {
    if (!capacity) return nullptr;
    SQInteger mask = capacity - 1;
    SQInteger i = SQInteger(hashKey(key) & SQHash(mask));
    for (;;) {
        Slot& s = slots[i];
        if (s.key.type == key.type && s.key.value.integer == key.value.integer) {
            if (key.type != OT_NULL) return &s.val;
        }
        if (key.type == OT_FLOAT && s.key.type == OT_FLOAT && s.key.value.number == key.value.number) return &s.val;
        if (isEmpty(s)) return nullptr;
        i = (i + 1) & mask;
    }
}

void TableObject::grow() {
    Slot* old = slots;
    SQInteger oldCap = capacity;
    SQInteger c = capacity ? capacity : 4;
    while (c * 3 <= (used + 1) * 4) c <<= 1;
    if (c == capacity && filled > used) {
        // Only tombstones to reclaim: rehash at the same size.
    } else if (c == capacity) {
        c <<= 1;
    }
    slots = new Slot[size_t(c)];
    capacity = c;
    used = filled = 0;
    for (SQInteger i = 0; i < oldCap; ++i) {
        if (old[i].key.type != OT_NULL) set(old[i].key, old[i].val);
    }
    delete[] old;
}

void TableObject::set(const Value& key, const Value& val) {
    if (Value* v = find(key)) {
        *v = val;
        return;
    }
    if ((filled + 1) * 4 > capacity * 3) grow();
    SQInteger mask = capacity - 1;
    SQInteger i = SQInteger(hashKey(key) & SQHash(mask));
    while (slots[i].key.type != OT_NULL) i = (i + 1) & mask;
    if (isEmpty(slots[i])) filled++;
    slots[i].key = key;
    slots[i].val = val;
    used++;
}

bool TableObject::remove(const Value& key) {
    Value* v = find(key);
    if (!v) return false;
    Slot* s = reinterpret_cast<Slot*>(reinterpret_cast<char*>(v) - offsetof(Slot, val));
    Value oldKey = std::move(s->key);
    Value oldVal = std::move(s->val);
    s->key.value.integer = 1;
    used--;
    return true;
}

void TableObject::clear() {
    // detach first: releasing the values may run code that looks at this table
    Slot* old = slots;
    slots = nullptr;
    capacity = used = filled = 0;
    delete[] old;
}

SQInteger TableObject::next(SQInteger pos, Value& key, Value& val) const {
    for (SQInteger i = pos < 0 ? 0 : pos; i < capacity; ++i) {
        if (slots[i].key.type != OT_NULL) {
            key = slots[i].key;
            val = slots[i].val;
            return i + 1;
        }
    }
    return -1;
}

TableObject* TableObject::clone() const {
    TableObject* t = new TableObject(runtime, used);
    for (SQInteger i = 0; i < capacity; ++i)
        if (slots[i].key.type != OT_NULL) t->set(slots[i].key, slots[i].val);
    t->delegate = delegate;
    return t;
}

void TableObject::visitChildren(const std::function<void(const Value&)>& visit) {
    for (SQInteger i = 0; i < capacity; ++i) {
        if (slots[i].key.type != OT_NULL) {
            visit(slots[i].key);
            visit(slots[i].val);
        }
    }
    visit(delegate);
}

void TableObject::dropChildren() {
    delegate.setNull();
    clear();
}

}  // namespace SquirrelEngine
