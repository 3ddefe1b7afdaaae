// Helpers the library register functions share to fill a table or class with native members.
#pragma once

#include <Squirrel/squirrel.h>

namespace SquirrelStd
{

class Registrar
{
public:
    // Adds each function (name-terminated list) as a named native closure to the object on top.
    static void Functions(HSQUIRRELVM v, const SQRegFunction* functions);
    static void Integer(HSQUIRRELVM v, const SQChar* name, SQInteger value);
    static void Float(HSQUIRRELVM v, const SQChar* name, SQFloat value);
    // Stores the object on top in the registry under `key` and pops it.
    static void Remember(HSQUIRRELVM v, const SQChar* key);
    // Pushes what Remember stored under `key`; false (nothing pushed) when there is none.
    static bool Recall(HSQUIRRELVM v, const SQChar* key);
    // Signals "no such key" from a _get/_set metamethod.
    static SQInteger ThrowNull(HSQUIRRELVM v);
};

} // namespace SquirrelStd
