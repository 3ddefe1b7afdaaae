// The script "Matrix4x4" class: a 4x4 matrix object and its building, product and inverse methods.
#pragma once

namespace Zenthic3D
{
class CScripting;

void RegisterMatrixClass(CScripting* scripting);
} // namespace Zenthic3D
