#include <Squirrel/StringObject.h>

#include <Squirrel/Runtime.h>

#include <cstring>
#include <new>

namespace SquirrelEngine
{

StringObject* StringObject::create(Runtime* rt, const char* s, size_t len, SQHash hash)
{
    void* mem = rt->pool.allocate(sizeof(StringObject) + len);
    StringObject* str = new (mem) StringObject(rt);
    str->hash = hash;
    str->length = SQInteger(len);
    if (len)
        std::memcpy(str->chars, s, len);
    str->chars[len] = 0;
    return str;
}

SQHash StringObject::hashOf(const char* s, size_t len)
{
    // FNV-1a. Long strings are sampled (at most 64 positions plus the length) so that building a
    // long string piece by piece does not rehash all of it each time.
    uint64_t h = 1469598103934665603ull ^ uint64_t(len);
    size_t step = len > 64 ? len / 64 : 1;
    for (size_t i = 0; i < len; i += step)
    {
        h ^= uint8_t(s[i]);
        h *= 1099511628211ull;
    }
    if (step > 1)
    {
        h ^= uint8_t(s[len - 1]);
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

} // namespace SquirrelEngine
