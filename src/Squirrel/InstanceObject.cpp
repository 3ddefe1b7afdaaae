#include <Squirrel/InstanceObject.h>

#include <Squirrel/Runtime.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace SquirrelEngine
{

InstanceObject* InstanceObject::create(Runtime* rt, ClassObject* cls)
{
    static_assert(sizeof(InstanceObject) % alignof(Value) == 0, "fields follow the object");
    size_t n = cls->fieldDefaults.size();
    void* mem = rt->pool.allocate(sizeof(InstanceObject) + n * sizeof(Value));
    Value* storage = reinterpret_cast<Value*>(static_cast<char*>(mem) + sizeof(InstanceObject));
    return new (mem) InstanceObject(rt, cls, storage);
}

InstanceObject::InstanceObject(Runtime* rt, ClassObject* c, Value* storage)
    : GcObject(rt, OT_INSTANCE, true), classRef(c, OT_CLASS), fields{storage, c->fieldDefaults.size()}
{
    for (size_t i = 0; i < fields.count; ++i)
        new (&storage[i]) Value(c->fieldDefaults[i]);
    c->locked = true;
    hook = c->hook;
    if (c->userDataSize > 0)
    {
        userDataSize = c->userDataSize;
        userData = std::calloc(1, size_t(userDataSize));
        userPointer = userData;
    }
}

InstanceObject::~InstanceObject()
{
    for (size_t i = 0; i < fields.count; ++i)
        fields.data[i].~Value();
    std::free(userData);
}

void InstanceObject::finalize()
{
    if (hook)
    {
        SQRELEASEHOOK h = hook;
        hook = nullptr;
        h(userPointer, userDataSize);
    }
}

} // namespace SquirrelEngine
