// Base of every heap object: a reference count, membership in the runtime's list of objects
// that can form cycles, and the weak reference that observes it.
#pragma once

#include <Squirrel/squirrel.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace SquirrelEngine
{

class Runtime;
class WeakRefObject;
struct Value;

class GcObject
{
public:
    GcObject(Runtime* runtime, SQObjectType kind, bool tracked);
    GcObject(const GcObject&) = delete;
    GcObject& operator=(const GcObject&) = delete;
    virtual ~GcObject();

    // Objects live in their runtime's pool: create them with new (rt) T(rt, ...).
    static void* operator new(size_t size, Runtime* rt);
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void* p, Runtime*);
    static void operator delete(void*, void*) {}
    static void operator delete(void* p);
    static void* operator new(size_t) = delete;

    // Calls visit on every counted value this object holds (cycle detection).
    virtual void visitChildren(const std::function<void(const Value&)>& visit);
    // Drops every value this object holds; used to break cycles the collector found.
    virtual void dropChildren();
    // Runs user-visible finalization (release hooks) right before destruction.
    virtual void finalize() {}

    static void release(GcObject* o)
    {
        if (--o->refs == 0)
            destroy(o);
    }
    static void destroy(GcObject* o);
    static void destroyNow(GcObject* o);

    Runtime* runtime;
    uint32_t refs = 0;
    SQObjectType kind;
    bool tracked;
    bool dying = false;
    int64_t gcCount = 0;
    GcObject* gcPrev = nullptr;
    GcObject* gcNext = nullptr;
    WeakRefObject* weakRef = nullptr;
};

} // namespace SquirrelEngine
