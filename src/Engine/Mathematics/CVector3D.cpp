#include <Engine/Mathematics/CVector3D.h>

#include <cmath>

namespace Zenthic3D
{
bool CVector3D::operator==(const CVector3D& other) const
{
    return x == other.x && y == other.y && z == other.z;
}

float CVector3D::GetLength() const
{
    return std::sqrt(GetSquaredLength());
}
} // namespace Zenthic3D
