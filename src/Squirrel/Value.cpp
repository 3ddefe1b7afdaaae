#include <Squirrel/Value.h>

namespace SquirrelEngine
{

bool isFalse(const Value& v)
{
    switch (v.type)
    {
    case OT_NULL:
        return true;
    case OT_INTEGER:
        return v.value.integer == 0;
    case OT_FLOAT:
        return v.value.number == 0.0f;
    case OT_BOOL:
        return v.value.boolean == 0;
    default:
        return false;
    }
}

const char* typeName(SQObjectType t)
{
    switch (t)
    {
    case OT_NULL:
        return "null";
    case OT_INTEGER:
        return "integer";
    case OT_FLOAT:
        return "float";
    case OT_BOOL:
        return "bool";
    case OT_STRING:
        return "string";
    case OT_TABLE:
        return "table";
    case OT_ARRAY:
        return "array";
    case OT_USERDATA:
        return "userdata";
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
    case OT_PROTOTYPE:
        return "function";
    case OT_GENERATOR:
        return "generator";
    case OT_USERPOINTER:
        return "userpointer";
    case OT_THREAD:
        return "thread";
    case OT_CLASS:
        return "class";
    case OT_INSTANCE:
        return "instance";
    case OT_WEAKREF:
        return "weakref";
    case OT_CAPTURE:
        return "capture";
    }
    return "unknown";
}

} // namespace SquirrelEngine
