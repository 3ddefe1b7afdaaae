// Hash table with open addressing and linear probing; keys are any non-null value.
#pragma once

#include <Squirrel/StringObject.h>
#include <Squirrel/Value.h>

#include <cstring>
#include <vector>

namespace SquirrelEngine
{

class TableObject : public GcObject
{
public:
    struct Slot
    {
        Value key;
        Value val;
    };

    TableObject(Runtime* rt, SQInteger capacity = 0);
    ~TableObject() override;

    Value* find(const Value& key) const;
    bool get(const Value& key, Value& out) const
    {
        if (Value* v = find(key))
        {
            out = *v;
            return true;
        }
        return false;
    }
    // Inserts or overwrites.
    void set(const Value& key, const Value& val);
    bool remove(const Value& key);
    void clear();
    SQInteger count() const { return used; }
    // Iteration over slot positions: returns the next position after pos holding a key, or -1.
    SQInteger next(SQInteger pos, Value& key, Value& val) const;
    TableObject* clone() const;

    void visitChildren(const std::function<void(const Value&)>& visit) override;
    void dropChildren() override;

    Value delegate;

private:
    static SQHash hashKey(const Value& key)
    {
        switch (key.type)
        {
        case OT_STRING:
            return stringHash(key);
        case OT_FLOAT:
        {
            uint32_t bits;
            std::memcpy(&bits, &key.value.number, 4);
            return SQHash(bits) * 0x9E3779B97F4A7C15ull;
        }
        case OT_BOOL:
            return key.value.boolean ? 1 : 2;
        default:
        {
            uint64_t x = uint64_t(key.value.integer);
            x ^= x >> 33;
            x *= 0xff51afd7ed558ccdull;
            x ^= x >> 33;
            return x;
        }
        }
    }
    static SQHash stringHash(const Value& key) { return key.as<StringObject>()->hash; }
    void grow();

    Slot* slots = nullptr;
    SQInteger capacity = 0; // power of two or zero
    SQInteger used = 0;
    SQInteger filled = 0; // used + tombstones
};

} // namespace SquirrelEngine
