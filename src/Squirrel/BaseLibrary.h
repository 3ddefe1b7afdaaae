// Global functions every VM starts with and the default delegates of the built-in types.
#pragma once

namespace SquirrelEngine
{

class Vm;
void registerBaseLibrary(Vm* vm);

} // namespace SquirrelEngine
