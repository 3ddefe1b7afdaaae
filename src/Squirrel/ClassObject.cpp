#include <Squirrel/ClassObject.h>

#include <Squirrel/Runtime.h>

namespace SquirrelEngine
{

ClassObject::ClassObject(Runtime* rt, ClassObject* base) : GcObject(rt, OT_CLASS, true)
{
    if (base)
    {
        baseClass = Value(base, OT_CLASS);
        members = base->members->clone();
        fieldDefaults = base->fieldDefaults;
        fieldAttrs = base->fieldAttrs;
        shared = base->shared;
        sharedAttrs = base->sharedAttrs;
        constructor = base->constructor;
        typeTag = base->typeTag;
        userDataSize = base->userDataSize;
        hook = base->hook;
    }
    else
    {
        members = new (rt) TableObject(rt);
    }
    members->refs++;
}

ClassObject::~ClassObject()
{
    GcObject::release(members);
}

bool ClassObject::findMember(const Value& key, Value& out) const
{
    Value* code = members->find(key);
    if (!code)
        return false;
    SQInteger c = code->i();
    out = isField(c) ? fieldDefaults[size_t(indexOf(c))] : shared[size_t(indexOf(c))];
    return true;
}

void ClassObject::newMember(const Value& key, const Value& val, const Value& attrs, bool isStatic)
{
    bool isFunction = val.type == OT_CLOSURE || val.type == OT_NATIVECLOSURE;
    if (Value* code = members->find(key))
    {
        SQInteger c = code->i();
        if (isField(c) && !isStatic && !isFunction)
        {
            fieldDefaults[size_t(indexOf(c))] = val;
            if (!attrs.isNull())
                fieldAttrs[size_t(indexOf(c))] = attrs;
            return;
        }
        if (!isField(c) && (isStatic || isFunction))
        {
            shared[size_t(indexOf(c))] = val;
            if (!attrs.isNull())
                sharedAttrs[size_t(indexOf(c))] = attrs;
            if (key.type == OT_STRING && key.obj() == runtime->names.constructor.obj())
                constructor = val;
            return;
        }
    }
    if (isStatic || isFunction)
    {
        members->set(key, Value(SQInteger(shared.size() << 1)));
        shared.push_back(val);
        sharedAttrs.push_back(attrs);
    }
    else
    {
        members->set(key, Value(SQInteger(fieldDefaults.size() << 1 | 1)));
        fieldDefaults.push_back(val);
        fieldAttrs.push_back(attrs);
    }
    if (key.type == OT_STRING && key.obj() == runtime->names.constructor.obj())
        constructor = val;
}

bool ClassObject::setMember(const Value& key, const Value& val)
{
    Value* code = members->find(key);
    if (!code || sealed)
        return false;
    SQInteger c = code->i();
    if (isField(c))
        fieldDefaults[size_t(indexOf(c))] = val;
    else
        shared[size_t(indexOf(c))] = val;
    if (key.type == OT_STRING && key.obj() == runtime->names.constructor.obj())
        constructor = val;
    return true;
}

Value* ClassObject::attributesOf(const Value& key)
{
    Value* code = members->find(key);
    if (!code)
        return nullptr;
    SQInteger c = code->i();
    return isField(c) ? &fieldAttrs[size_t(indexOf(c))] : &sharedAttrs[size_t(indexOf(c))];
}

void ClassObject::visitChildren(const std::function<void(const Value&)>& visit)
{
    visit(baseClass);
    members->visitChildren(visit);
    for (const Value& v : fieldDefaults)
        visit(v);
    for (const Value& v : fieldAttrs)
        visit(v);
    for (const Value& v : shared)
        visit(v);
    for (const Value& v : sharedAttrs)
        visit(v);
    visit(attributes);
    visit(constructor);
}

void ClassObject::dropChildren()
{
    baseClass.setNull();
    members->dropChildren();
    fieldDefaults.clear();
    fieldAttrs.clear();
    shared.clear();
    sharedAttrs.clear();
    attributes.setNull();
    constructor.setNull();
}

} // namespace SquirrelEngine
