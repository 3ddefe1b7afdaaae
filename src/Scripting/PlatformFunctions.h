// The "sdl" and "platform" namespaces: the platform's name, the key modifier state and the tick count.
#pragma once

namespace Zenthic3D
{
class CScripting;

void RegisterSDLFunctions(CScripting* scripting);
} // namespace Zenthic3D
