// A class: member lookup table, per-instance field defaults, shared methods and statics,
// attributes. Adding members is refused once an instance exists.
#pragma once

#include <Squirrel/TableObject.h>

namespace SquirrelEngine
{

class ClassObject : public GcObject
{
public:
    // Member table values encode where the member lives: index << 1 | 1 for a per-instance field,
    // index << 1 for a shared slot (method or static).
    static bool isField(SQInteger code) { return code & 1; }
    static SQInteger indexOf(SQInteger code) { return code >> 1; }

    ClassObject(Runtime* rt, ClassObject* base);
    ~ClassObject() override;

    // Finds a member; false when absent.
    bool findMember(const Value& key, Value& out) const;
    bool hasMember(const Value& key) const { return members->find(key) != nullptr; }
    // Adds or replaces a member. Functions and statics are shared; everything else is per instance.
    void newMember(const Value& key, const Value& val, const Value& attrs, bool isStatic);
    bool setMember(const Value& key, const Value& val);
    Value* attributesOf(const Value& key);

    void visitChildren(const std::function<void(const Value&)>& visit) override;
    void dropChildren() override;

    ClassObject* base() const { return baseClass.isNull() ? nullptr : baseClass.as<ClassObject>(); }

    Value baseClass;
    TableObject* members;
    std::vector<Value> fieldDefaults;
    std::vector<Value> fieldAttrs;
    std::vector<Value> shared;
    std::vector<Value> sharedAttrs;
    Value attributes;
    Value constructor;
    bool locked = false;
    // Nothing of a sealed class changes any more, not even through its instances (sq_sealclass).
    bool sealed = false;
    SQUserPointer typeTag = nullptr;
    SQInteger userDataSize = 0;
    SQRELEASEHOOK hook = nullptr;
};

} // namespace SquirrelEngine
