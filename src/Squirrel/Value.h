// A script value: the public SQObject with reference counting attached. Layout-identical to
// HSQOBJECT so the API converts by reinterpretation.
#pragma once

#include <Squirrel/GcObject.h>
#include <Squirrel/squirrel.h>

#include <cstdint>
#include <utility>

namespace SquirrelEngine
{

constexpr uint32_t kCountedTypes = OT_STRING | OT_TABLE | OT_ARRAY | OT_USERDATA | OT_CLOSURE |
                                   OT_NATIVECLOSURE | OT_GENERATOR | OT_THREAD | OT_PROTOTYPE | OT_CLASS |
                                   OT_INSTANCE | OT_WEAKREF | OT_CAPTURE;

inline bool isCounted(SQObjectType t)
{
    return (t & kCountedTypes) != 0;
}

struct Value : SQObject
{
    Value()
    {
        type = OT_NULL;
        value.integer = 0;
    }
    Value(const SQObject& o)
    {
        type = o.type;
        value = o.value;
        addRef();
    }
    Value(const Value& o) : Value(static_cast<const SQObject&>(o)) {}
    Value(Value&& o) noexcept
    {
        type = o.type;
        value = o.value;
        o.type = OT_NULL;
        o.value.integer = 0;
    }
    explicit Value(SQInteger i)
    {
        type = OT_INTEGER;
        value.integer = i;
    }
    explicit Value(int i)
    {
        type = OT_INTEGER;
        value.integer = i;
    }
    explicit Value(SQFloat f)
    {
        type = OT_FLOAT;
        value.integer = 0;
        value.number = f;
    }
    static Value boolean(bool b)
    {
        Value v;
        v.type = OT_BOOL;
        v.value.boolean = b ? 1 : 0;
        return v;
    }
    static Value pointer(SQUserPointer p)
    {
        Value v;
        v.type = OT_USERPOINTER;
        v.value.pointer = p;
        return v;
    }
    Value(GcObject* o, SQObjectType t)
    {
        type = t;
        value.object = o;
        addRef();
    }
    explicit Value(GcObject* o)
    {
        type = o->kind;
        value.object = o;
        addRef();
    }
    ~Value() { releaseRef(); }

    // Forced inline: the interpreter loop copies values in nearly every instruction and is too
    // large for the compiler to inline this on its own.
    [[gnu::always_inline]] Value& operator=(const Value& o)
    {
        if (isCounted(o.type))
            o.value.object->refs++;
        SQObject old = *this;
        type = o.type;
        value = o.value;
        if (isCounted(old.type))
            GcObject::release(old.value.object);
        return *this;
    }
    Value& operator=(Value&& o) noexcept
    {
        if (this != &o)
        {
            SQObject old = *this;
            type = o.type;
            value = o.value;
            o.type = OT_NULL;
            o.value.integer = 0;
            if (isCounted(old.type))
                GcObject::release(old.value.object);
        }
        return *this;
    }

    void setNull()
    {
        SQObject old = *this;
        type = OT_NULL;
        value.integer = 0;
        if (isCounted(old.type))
            GcObject::release(old.value.object);
    }

    bool isNull() const { return type == OT_NULL; }
    bool isNumber() const { return type == OT_INTEGER || type == OT_FLOAT; }
    bool counted() const { return isCounted(type); }
    SQInteger i() const { return value.integer; }
    SQFloat f() const { return value.number; }
    GcObject* obj() const { return value.object; }
    template <class T> T* as() const { return static_cast<T*>(value.object); }
    SQFloat toFloat() const { return type == OT_INTEGER ? SQFloat(value.integer) : value.number; }
    SQInteger toInt() const { return type == OT_FLOAT ? floatToInt(value.number) : value.integer; }
    // Out-of-range floats (and NaN) convert to the minimum integer, as the hardware conversion does.
    static SQInteger floatToInt(SQFloat f)
    {
        if (!(f >= -9.2233720e18f && f < 9.2233720e18f))
            return INT64_MIN;
        return SQInteger(f);
    }

private:
    void addRef()
    {
        if (isCounted(type))
            value.object->refs++;
    }
    void releaseRef()
    {
        if (isCounted(type))
            GcObject::release(value.object);
    }
};

static_assert(sizeof(Value) == sizeof(SQObject), "Value must stay layout-compatible with SQObject");

inline Value& asValue(SQObject& o)
{
    return reinterpret_cast<Value&>(o);
}
inline const Value& asValue(const SQObject& o)
{
    return reinterpret_cast<const Value&>(o);
}

// Same object or same scalar, without conversions (table keys, ==).
inline bool identical(const Value& a, const Value& b)
{
    if (a.type != b.type)
        return false;
    if (a.type == OT_FLOAT)
        return a.value.number == b.value.number;
    if (a.type == OT_BOOL)
        return (a.value.boolean != 0) == (b.value.boolean != 0);
    if (a.type == OT_NULL)
        return true;
    return a.value.integer == b.value.integer;
}

bool isFalse(const Value& v);
const char* typeName(SQObjectType t);

} // namespace SquirrelEngine
