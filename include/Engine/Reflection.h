// Helpers every language binding shares, and the reflection functions every script gets.
#pragma once

namespace Zenthic3D
{
class CArgument;
class CBaseObject;
class CNativeState;
class CScripting;
class ReflectedClass;

namespace Reflection
{
// Runs the class's constructor without arguments; the new object with one reference, or null with
// the last error set.
CBaseObject* Construct(CScripting* scripting, ReflectedClass* reflectedClass);
// Matrices and vectors become their values; other objects their own argument; null a NIL.
CArgument* ToArgument(CBaseObject* object, CScripting* scripting);
// The bindings' forwarding function: calls the CFunction given as user data with copies of the
// arguments and returns its first result. Always succeeds.
bool FunctionCallback(CNativeState* state, int argumentCount, void* userData);
// The "reflection" namespace and the global helpers toColour, collectAllGarbage and inPoly.
void RegisterFunctions(CScripting* scripting);
} // namespace Reflection
} // namespace Zenthic3D
