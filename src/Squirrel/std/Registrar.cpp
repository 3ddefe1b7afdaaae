/*
 * Implements the Registrar helpers as short sequences of Squirrel stack calls. Each adder pushes a
 * name and a value and inserts them into the object just below them. Remember and Recall keep an
 * object in the VM registry table under a string key.
 */
#include <Squirrel/std/Registrar.h>

namespace SquirrelStd
{

void Registrar::Functions(HSQUIRRELVM v, const SQRegFunction* functions)
{
    for (const SQRegFunction* f = functions; f->name; ++f)
    {
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->f, 0);
        sq_setparamscheck(v, f->nparamscheck, f->typemask);
        sq_setnativeclosurename(v, -1, f->name);
        // -3 is the target object beneath the pushed name and closure; newslot pops both, so the
        // target is back on top for the next entry.
        sq_newslot(v, -3, SQFalse);
    }
}

void Registrar::Integer(HSQUIRRELVM v, const SQChar* name, SQInteger value)
{
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, value);
    sq_newslot(v, -3, SQFalse);
}

void Registrar::Float(HSQUIRRELVM v, const SQChar* name, SQFloat value)
{
    sq_pushstring(v, name, -1);
    sq_pushfloat(v, value);
    sq_newslot(v, -3, SQFalse);
}

void Registrar::Remember(HSQUIRRELVM v, const SQChar* key)
{
    sq_pushregistrytable(v);
    sq_pushstring(v, key, -1);
    sq_push(v, -3);
    // Stack is object, registry, key, copy; rawset pops key and copy, and sq_pop(2) then drops the
    // registry and the original object.
    sq_rawset(v, -3);
    sq_pop(v, 2);
}

bool Registrar::Recall(HSQUIRRELVM v, const SQChar* key)
{
    SQInteger top = sq_gettop(v);
    sq_pushregistrytable(v);
    sq_pushstring(v, key, -1);
    if (SQ_FAILED(sq_rawget(v, -2)))
    {
        // A missing key restores the stack to exactly how it was on entry.
        sq_settop(v, top);
        return false;
    }
    // Drops the registry table beneath the fetched value, leaving only the value pushed.
    sq_remove(v, -2);
    return true;
}

SQInteger Registrar::ThrowNull(HSQUIRRELVM v)
{
    sq_pushnull(v);
    return sq_throwobject(v);
}

} // namespace SquirrelStd
