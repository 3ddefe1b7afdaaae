#include "OuterObject.h"

#include "Vm.h"

namespace SquirrelEngine {

OuterObject::~OuterObject() {
    if (owner) {
        OuterObject** p = &owner->openOuters;
        while (*p && *p != this) p = &(*p)->nextOpen;
        if (*p) *p = nextOpen;
    }
}

Value& OuterObject::get() {
    if (owner) return owner->stack[size_t(slot)];
    if (parked) return parked->stack[size_t(slot)];
    return closed;
}

void OuterObject::close() {
    if (owner) {
        closed = owner->stack[size_t(slot)];
        owner = nullptr;
    }
}

}  // namespace SquirrelEngine
