#include <Engine/Mathematics/CVector3D.h>

namespace Zenthic3D
{
bool CVector3D::operator==(const CVector3D& other) const
{
    return x == other.x && y == other.y && z == other.z;
}
} // namespace Zenthic3D
