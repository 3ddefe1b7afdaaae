#include "GcObject.h"

#include "Runtime.h"
#include "StringObject.h"
#include "Value.h"
#include "WeakRefObject.h"

namespace SquirrelEngine {

GcObject::GcObject(Runtime* rt, SQObjectType k, bool t) : runtime(rt), kind(k), tracked(t) {
    if (tracked) runtime->track(this);
}

GcObject::~GcObject() {}

void GcObject::visitChildren(const std::function<void(const Value&)>&) {}
void GcObject::dropChildren() {}

void GcObject::destroy(GcObject* o) {
    // Hold a reference while user hooks run so they cannot free the object twice.
    o->refs = 1;
    o->finalize();
    if (--o->refs != 0) return;
    if (o->weakRef) {
        o->weakRef->target.type = OT_NULL;
        o->weakRef->target.value.integer = 0;
        o->weakRef = nullptr;
    }
    if (o->tracked) o->runtime->untrack(o);
    if (o->kind == OT_STRING) o->runtime->forgetString(static_cast<StringObject*>(o));
    delete o;
}

}  // namespace SquirrelEngine
