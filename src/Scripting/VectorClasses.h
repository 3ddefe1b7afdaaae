// The script "Vec2" and "Vec3" classes: vector objects whose methods return new vector values.
#pragma once

namespace Zenthic3D
{
class CScripting;

void RegisterVectorClasses(CScripting* scripting);
} // namespace Zenthic3D
