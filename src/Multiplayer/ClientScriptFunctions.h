// The "Client" class and the functions that find clients.
#pragma once

namespace Zenthic3D
{
class CNetMachines;
class CScripting;
class ReflectedClass;

// Registers the class and functions, which act on the machine table; returns the "Client" class.
ReflectedClass* RegisterClientFunctions(CScripting& scripting, CNetMachines* machines);
} // namespace Zenthic3D
