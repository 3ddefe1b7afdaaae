// The "Client" class and the functions that find clients.
#pragma once

class CNetMachines;
namespace Zenthic3D
{
class CScripting;
class ReflectedClass;
} // namespace Zenthic3D

// Registers the class and functions, which act on the machine table; returns the "Client" class.
Zenthic3D::ReflectedClass* RegisterClientFunctions(Zenthic3D::CScripting& scripting, CNetMachines* machines);
