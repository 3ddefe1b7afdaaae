// Immutable interned string; equal contents share one object, so string equality is identity
// and the hash is computed once.
#pragma once

#include <Squirrel/GcObject.h>

#include <cstddef>

namespace SquirrelEngine
{

class StringObject : public GcObject
{
public:
    static StringObject* create(Runtime* rt, const char* s, size_t len, SQHash hash);
    static SQHash hashOf(const char* s, size_t len);

    const char* c_str() const { return chars; }
    SQInteger size() const { return length; }

    SQHash hash;
    SQInteger length;
    char chars[1];

private:
    StringObject(Runtime* rt) : GcObject(rt, OT_STRING, false) {}
};

} // namespace SquirrelEngine
