// The script classes of the game's elements in the "gta" namespace, and the members scripts reach the
// entities, physicals, peds, vehicles and trains through.
#pragma once

namespace Zenthic3D
{
class CGTAServerManager;
class CScripting;
class ReflectedNamespace;

// Creates "gta" (also "game") with the element classes, hands each class to the manager and registers
// their members; returns the namespace for the game functions that follow.
ReflectedNamespace* RegisterElementClasses(CGTAServerManager& manager, CScripting& scripting);
} // namespace Zenthic3D
