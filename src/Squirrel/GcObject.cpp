#include <Squirrel/GcObject.h>

#include <Squirrel/Runtime.h>
#include <Squirrel/StringObject.h>
#include <Squirrel/Value.h>
#include <Squirrel/WeakRefObject.h>

namespace SquirrelEngine
{

GcObject::GcObject(Runtime* rt, SQObjectType k, bool t) : runtime(rt), kind(k), tracked(t)
{
    if (tracked)
        runtime->track(this);
}

GcObject::~GcObject() {}

void* GcObject::operator new(size_t size, Runtime* rt)
{
    return rt->pool.allocate(size);
}

void GcObject::operator delete(void* p, Runtime*)
{
    ObjectPool::release(p);
}

void GcObject::operator delete(void* p)
{
    ObjectPool::release(p);
}

void GcObject::visitChildren(const std::function<void(const Value&)>&) {}
void GcObject::dropChildren() {}

void GcObject::destroy(GcObject* o)
{
    // Objects freed while another is being freed wait in a list: a long chain of containers is
    // released iteratively instead of recursing once per link.
    Runtime* rt = o->runtime;
    if (rt->destroying)
    {
        rt->pendingDestroy.push_back(o);
        return;
    }
    rt->destroying = true;
    destroyNow(o);
    while (!rt->pendingDestroy.empty())
    {
        GcObject* next = rt->pendingDestroy.back();
        rt->pendingDestroy.pop_back();
        destroyNow(next);
    }
    rt->destroying = false;
}

void GcObject::destroyNow(GcObject* o)
{
    // Hold a reference while user hooks run so they cannot free the object twice.
    o->refs = 1;
    o->finalize();
    if (--o->refs != 0)
        return;
    if (o->weakRef)
    {
        o->weakRef->target.type = OT_NULL;
        o->weakRef->target.value.integer = 0;
        o->weakRef = nullptr;
    }
    if (o->tracked)
        o->runtime->untrack(o);
    if (o->kind == OT_STRING)
        o->runtime->forgetString(static_cast<StringObject*>(o));
    delete o;
}

} // namespace SquirrelEngine
