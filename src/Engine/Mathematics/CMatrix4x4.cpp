#include <Engine/Mathematics/CMatrix4x4.h>

#include <cstring>

namespace Zenthic3D
{
CMatrix4x4::CMatrix4x4()
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m[row][column] = row == column ? 1.0f : 0.0f;
}

CMatrix4x4::CMatrix4x4(const float elements[16])
{
    memcpy(m, elements, sizeof(m));
}

bool CMatrix4x4::operator==(const CMatrix4x4& other) const
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (m[row][column] != other.m[row][column])
                return false;
    return true;
}
} // namespace Zenthic3D
