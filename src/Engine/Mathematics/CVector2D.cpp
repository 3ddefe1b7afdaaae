#include <Engine/Mathematics/CVector2D.h>

namespace Zenthic3D
{
bool CVector2D::operator==(const CVector2D& other) const
{
    return x == other.x && y == other.y;
}
} // namespace Zenthic3D
