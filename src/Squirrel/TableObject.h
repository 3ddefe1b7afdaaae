// Hash table with open addressing and linear probing; keys are any non-null value.
#pragma once

#include "Value.h"

#include <vector>

namespace SquirrelEngine {

class TableObject : public GcObject {
public:
    struct Slot {
        Value key;
        Value val;
    };

    TableObject(Runtime* rt, SQInteger capacity = 0);
    ~TableObject() override;

    Value* find(const Value& key) const;
    bool get(const Value& key, Value& out) const {
        if (Value* v = find(key)) { out = *v; return true; }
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
    static SQHash hashKey(const Value& key);
    void grow();

    Slot* slots = nullptr;
    SQInteger capacity = 0;  // power of two or zero
    SQInteger used = 0;
    SQInteger filled = 0;    // used + tombstones
};

}  // namespace SquirrelEngine
