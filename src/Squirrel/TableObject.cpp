#include <Squirrel/TableObject.h>

#include <Squirrel/StringObject.h>

#include <cstring>

namespace SquirrelEngine
{

namespace
{
// A removed slot keeps a null key marked with a non-zero payload so probing continues past it.
inline bool isEmpty(const TableObject::Slot& s)
{
    return s.key.type == OT_NULL && s.key.value.integer == 0;
}
} // namespace

TableObject::TableObject(Runtime* rt, SQInteger cap) : GcObject(rt, OT_TABLE, true)
{
    if (cap > 0)
    {
        SQInteger c = 4;
        while (c * 3 < cap * 4)
            c <<= 1;
        capacity = c;
        slots = new Slot[size_t(c)];
    }
}

TableObject::~TableObject()
{
    delete[] slots;
}

Value* TableObject::find(const Value& key) const
{
    if (!capacity)
        return nullptr;
    SQInteger mask = capacity - 1;
    SQInteger i = SQInteger(hashKey(key) & SQHash(mask));
    for (;;)
    {
        Slot& s = slots[i];
        if (s.key.type == key.type && s.key.value.integer == key.value.integer)
        {
            if (key.type != OT_NULL)
                return &s.val;
        }
        if (key.type == OT_FLOAT && s.key.type == OT_FLOAT && s.key.value.number == key.value.number)
            return &s.val;
        if (isEmpty(s))
            return nullptr;
        i = (i + 1) & mask;
    }
}

void TableObject::grow()
{
    Slot* old = slots;
    SQInteger oldCap = capacity;
    SQInteger c = capacity ? capacity : 4;
    while (c * 3 <= (used + 1) * 4)
        c <<= 1;
    if (c == capacity && filled > used)
    {
        // Only tombstones to reclaim: rehash at the same size.
    }
    else if (c == capacity)
    {
        c <<= 1;
    }
    slots = new Slot[size_t(c)];
    capacity = c;
    used = filled = 0;
    // keys are known to be distinct: place them without comparing
    SQInteger mask = c - 1;
    for (SQInteger i = 0; i < oldCap; ++i)
    {
        if (old[i].key.type == OT_NULL)
            continue;
        SQInteger j = SQInteger(hashKey(old[i].key) & SQHash(mask));
        while (slots[j].key.type != OT_NULL)
            j = (j + 1) & mask;
        slots[j].key = std::move(old[i].key);
        slots[j].val = std::move(old[i].val);
        used++;
        filled++;
    }
    delete[] old;
}

void TableObject::set(const Value& key, const Value& val)
{
    if ((filled + 1) * 4 > capacity * 3)
        grow();
    // one probe finds either the key or the first reusable slot for it
    SQInteger mask = capacity - 1;
    SQInteger i = SQInteger(hashKey(key) & SQHash(mask));
    SQInteger reuse = -1;
    for (;;)
    {
        Slot& s = slots[i];
        if (s.key.type == OT_NULL)
        {
            if (isEmpty(s))
                break;
            if (reuse < 0)
                reuse = i;
        }
        else if (s.key.type == key.type && (s.key.value.integer == key.value.integer ||
                                            (key.type == OT_FLOAT && s.key.value.number == key.value.number)))
        {
            s.val = val;
            return;
        }
        i = (i + 1) & mask;
    }
    if (reuse >= 0)
    {
        i = reuse;
    }
    else
    {
        filled++;
    }
    slots[i].key = key;
    slots[i].val = val;
    used++;
}

bool TableObject::remove(const Value& key)
{
    Value* v = find(key);
    if (!v)
        return false;
    Slot* s = reinterpret_cast<Slot*>(reinterpret_cast<char*>(v) - offsetof(Slot, val));
    Value oldKey = std::move(s->key);
    Value oldVal = std::move(s->val);
    s->key.value.integer = 1;
    used--;
    return true;
}

void TableObject::clear()
{
    // detach first: releasing the values may run code that looks at this table
    Slot* old = slots;
    slots = nullptr;
    capacity = used = filled = 0;
    delete[] old;
}

SQInteger TableObject::next(SQInteger pos, Value& key, Value& val) const
{
    for (SQInteger i = pos < 0 ? 0 : pos; i < capacity; ++i)
    {
        if (slots[i].key.type != OT_NULL)
        {
            key = slots[i].key;
            val = slots[i].val;
            return i + 1;
        }
    }
    return -1;
}

TableObject* TableObject::clone() const
{
    TableObject* t = new (runtime) TableObject(runtime, used);
    for (SQInteger i = 0; i < capacity; ++i)
        if (slots[i].key.type != OT_NULL)
            t->set(slots[i].key, slots[i].val);
    t->delegate = delegate;
    return t;
}

void TableObject::visitChildren(const std::function<void(const Value&)>& visit)
{
    for (SQInteger i = 0; i < capacity; ++i)
    {
        if (slots[i].key.type != OT_NULL)
        {
            visit(slots[i].key);
            visit(slots[i].val);
        }
    }
    visit(delegate);
}

void TableObject::dropChildren()
{
    delegate.setNull();
    clear();
}

} // namespace SquirrelEngine
