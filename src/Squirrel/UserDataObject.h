// A block of memory owned by a script value, with a type tag, a delegate and a release hook.
#pragma once

#include <Squirrel/Value.h>

namespace SquirrelEngine
{

class UserDataObject : public GcObject
{
public:
    UserDataObject(Runtime* rt, SQUnsignedInteger size);
    ~UserDataObject() override;
    void finalize() override;
    void visitChildren(const std::function<void(const Value&)>& visit) override { visit(delegate); }
    void dropChildren() override { delegate.setNull(); }

    void* data;
    SQUnsignedInteger size;
    SQUserPointer typeTag = nullptr;
    SQRELEASEHOOK hook = nullptr;
    Value delegate;
};

} // namespace SquirrelEngine
