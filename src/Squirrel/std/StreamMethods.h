// The script methods blob and file share: readn, writen, readblob, writeblob, seek, tell, len,
// eos and flush, all acting on the Stream held by `this`.
#pragma once

#include <Squirrel/squirrel.h>

namespace SquirrelStd
{

class Stream;

class StreamMethods
{
public:
    // Adds the shared methods to the class on top of the stack.
    static void Register(HSQUIRRELVM v);
    // The usable stream at idx, or null after raising the error that says why not.
    static Stream* Get(HSQUIRRELVM v, SQInteger idx);
    // Numeric arguments convert between integer and float the way the language does.
    static SQInteger IntegerArgument(HSQUIRRELVM v, SQInteger idx);
    static SQFloat FloatArgument(HSQUIRRELVM v, SQInteger idx);

private:
    static SQInteger ReadNumber(HSQUIRRELVM v);
    static SQInteger WriteNumber(HSQUIRRELVM v);
    static SQInteger ReadBlob(HSQUIRRELVM v);
    static SQInteger WriteBlob(HSQUIRRELVM v);
    static SQInteger Seek(HSQUIRRELVM v);
    static SQInteger Tell(HSQUIRRELVM v);
    static SQInteger Length(HSQUIRRELVM v);
    static SQInteger AtEnd(HSQUIRRELVM v);
    static SQInteger Flush(HSQUIRRELVM v);
};

} // namespace SquirrelStd
