#include "InstanceObject.h"

#include <cstdlib>
#include <cstring>

namespace SquirrelEngine {

InstanceObject::InstanceObject(Runtime* rt, ClassObject* c)
    : GcObject(rt, OT_INSTANCE, true), classRef(c, OT_CLASS), fields(c->fieldDefaults) {
    c->locked = true;
    hook = c->hook;
    if (c->userDataSize > 0) {
        userDataSize = c->userDataSize;
        userData = std::calloc(1, size_t(userDataSize));
        userPointer = userData;
    }
}

InstanceObject::~InstanceObject() { std::free(userData); }

void InstanceObject::finalize() {
    if (hook) {
        SQRELEASEHOOK h = hook;
        hook = nullptr;
        h(userPointer, userDataSize);
    }
}

}  // namespace SquirrelEngine
