// The game's functions for scripts: creating elements, spawning players, listing and counting
// elements by type, and the element type constants.
#pragma once

namespace Zenthic3D
{
class CGTAServerManager;
class ReflectedNamespace;

// The creation functions go into the "gta" namespace, the rest into the global one.
void RegisterGameFunctions(CGTAServerManager& manager, ReflectedNamespace& gta);
} // namespace Zenthic3D
