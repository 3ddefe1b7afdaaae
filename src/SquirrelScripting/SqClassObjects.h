// The Squirrel form of the registry: a class object per reflected class, made once and kept in the
// class's user-data slot under the machine's id, and the tables that expose a namespace to one
// environment.
#pragma once

#include <Squirrel/squirrel.h>

#include <cstdint>

namespace Zenthic3D
{
class CSqScripting;
class ReflectedClass;
class ReflectedNamespace;

namespace SqClassObjects
{
// Defines the classes of the namespace and its children that have none yet; false at the first that
// cannot be defined.
bool DefineClasses(CSqScripting* machine, const ReflectedNamespace& ns);
// The machine is going: every class object it made is released.
void ForgetClasses(CSqScripting* machine, const ReflectedNamespace& ns);
// Pushes the class object; false, pushing nothing, when the machine has none for the class.
bool PushClass(HSQUIRRELVM vm, uint32_t machineID, const ReflectedClass* reflectedClass);
// Fills the table at `table` with the namespace's functions, classes and child namespaces and gives
// it a delegate of its own that reads and writes the namespace's properties.
void ExposeNamespace(CSqScripting* machine, HSQUIRRELVM vm, const ReflectedNamespace& ns, SQInteger table);
} // namespace SqClassObjects
} // namespace Zenthic3D
