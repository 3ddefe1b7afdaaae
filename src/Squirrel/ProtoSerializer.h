// Writes compiled functions to a byte stream and reads them back, checking that what is read
// can only address its own constants, locals and code.
#pragma once

#include <Squirrel/FunctionProto.h>

#include <string>

namespace SquirrelEngine
{

class Vm;

class ProtoSerializer
{
public:
    // Both return false with the reason in error.
    static bool write(Vm* vm, FunctionProto* proto, SQWRITEFUNC writef, SQUserPointer up, std::string& error);
    static bool read(Vm* vm, SQREADFUNC readf, SQUserPointer up, Value& proto, std::string& error);
};

} // namespace SquirrelEngine
