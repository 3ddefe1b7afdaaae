#include <Engine/Mathematics/CVector2D.h>

#include <cmath>

namespace Zenthic3D
{
bool CVector2D::operator==(const CVector2D& other) const
{
    return x == other.x && y == other.y;
}

float CVector2D::GetLength() const
{
    return std::sqrt(DotProduct(*this));
}
} // namespace Zenthic3D
