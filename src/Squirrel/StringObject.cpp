#include "StringObject.h"

#include <cstring>
#include <new>

namespace SquirrelEngine {

StringObject* StringObject::create(Runtime* rt, const char* s, size_t len, SQHash hash) {
    void* mem = ::operator new(sizeof(StringObject) + len);
    StringObject* str = new (mem) StringObject(rt);
    str->hash = hash;
    str->length = SQInteger(len);
    if (len) std::memcpy(str->chars, s, len);
    str->chars[len] = 0;
    return str;
}

SQHash StringObject::hashOf(const char* s, size_t len) {
    // FNV-1a over all bytes; strings are interned once so a full pass is cheap enough.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < len; ++i) {
        h ^= uint8_t(s[i]);
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace SquirrelEngine
