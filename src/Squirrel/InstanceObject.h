// An instance of a class: its own copy of the per-instance fields, a user pointer and the
// release hook native code attached.
#pragma once

#include "ClassObject.h"

namespace SquirrelEngine {

class InstanceObject : public GcObject {
public:
    InstanceObject(Runtime* rt, ClassObject* cls);
    ~InstanceObject() override;

    ClassObject* cls() const { return classRef.as<ClassObject>(); }
    void finalize() override;
    void visitChildren(const std::function<void(const Value&)>& visit) override {
        visit(classRef);
        for (const Value& v : fields) visit(v);
    }
    void dropChildren() override { fields.clear(); }

    Value classRef;
    std::vector<Value> fields;
    SQUserPointer userPointer = nullptr;
    SQRELEASEHOOK hook = nullptr;
    void* userData = nullptr;  // owned buffer of the class's user data size
    SQInteger userDataSize = 0;
};

}  // namespace SquirrelEngine
