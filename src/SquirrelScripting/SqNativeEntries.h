// The native closures through which Squirrel reaches the registry: functions, methods, constructors,
// properties of namespaces and classes, the class metamethods, and the few standard entries a resource
// gets in a form of its own. Each reads what it serves from its free variables, which follow the
// arguments on the stack.
#pragma once

#include <Squirrel/squirrel.h>

namespace Zenthic3D
{
namespace SqNativeEntries
{
// Free variables: the ScriptFunction and its user data (user pointers).
SQInteger CallFunction(HSQUIRRELVM vm);
SQInteger CallMethod(HSQUIRRELVM vm);
// Free variables: the ScriptFunction, its user data and the ReflectedClass (user pointers).
SQInteger CallConstructor(HSQUIRRELVM vm);
SQInteger CallCloned(HSQUIRRELVM vm);
// Free variable: the instance of the "Function" object whose function it calls.
SQInteger CallForwarded(HSQUIRRELVM vm);

// A namespace table's delegate; free variable: the ReflectedNamespace.
SQInteger ReadNamespaceProperty(HSQUIRRELVM vm);
SQInteger WriteNamespaceProperty(HSQUIRRELVM vm);
// A class's _get and _set; free variable: the ReflectedClass.
SQInteger ReadClassProperty(HSQUIRRELVM vm);
SQInteger WriteClassProperty(HSQUIRRELVM vm);
// _typeof; free variable: the class name.
SQInteger TypeOf(HSQUIRRELVM vm);
SQInteger RefuseInheritance(HSQUIRRELVM vm);
SQInteger RefuseClone(HSQUIRRELVM vm);

// The running environment's own seterrorhandler and setdebughook.
SQInteger SetErrorHandler(HSQUIRRELVM vm);
SQInteger SetDebugHook(HSQUIRRELVM vm);
// resurrectunreachable would hand a resource the unreachable objects of every resource.
SQInteger RefuseResurrection(HSQUIRRELVM vm);

// The methods the standard streams' class gets instead of opening, closing and reading files.
SQInteger RefuseOpen(HSQUIRRELVM vm);
SQInteger RefuseClose(HSQUIRRELVM vm);
SQInteger RefuseRead(HSQUIRRELVM vm);
} // namespace SqNativeEntries
} // namespace Zenthic3D
