// An instance of a class: its own copy of the per-instance fields (stored in the same allocation),
// a user pointer and the release hook native code attached.
#pragma once

#include <Squirrel/ClassObject.h>

#include <cstddef>

namespace SquirrelEngine
{

class InstanceObject : public GcObject
{
public:
    // The per-instance fields, fixed in number once the class has an instance.
    struct Fields
    {
        Value* data;
        size_t count;
        Value& operator[](size_t i) { return data[i]; }
        const Value& operator[](size_t i) const { return data[i]; }
        size_t size() const { return count; }
        Value* begin() { return data; }
        Value* end() { return data + count; }
        const Value* begin() const { return data; }
        const Value* end() const { return data + count; }
    };

    static InstanceObject* create(Runtime* rt, ClassObject* cls);
    ~InstanceObject() override;

    ClassObject* cls() const { return classRef.as<ClassObject>(); }
    void finalize() override;
    void visitChildren(const std::function<void(const Value&)>& visit) override
    {
        visit(classRef);
        for (const Value& v : fields)
            visit(v);
    }
    void dropChildren() override
    {
        for (Value& v : fields)
            v.setNull();
    }

    Value classRef;
    Fields fields;
    SQUserPointer userPointer = nullptr;
    SQRELEASEHOOK hook = nullptr;
    void* userData = nullptr; // owned buffer of the class's user data size
    SQInteger userDataSize = 0;

private:
    InstanceObject(Runtime* rt, ClassObject* cls, Value* storage);
};

} // namespace SquirrelEngine
