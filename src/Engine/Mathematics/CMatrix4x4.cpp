#include <Engine/Mathematics/CMatrix4x4.h>

#include <cmath>
#include <cstring>

namespace Zenthic3D
{
namespace
{
// The determinant of the 3x3 matrix left when `skipRow` and `skipColumn` are removed.
float Minor(const float (&m)[4][4], int skipRow, int skipColumn)
{
    int rows[3], columns[3];
    for (int index = 0, row = 0; index < 4; ++index)
        if (index != skipRow)
            rows[row++] = index;
    for (int index = 0, column = 0; index < 4; ++index)
        if (index != skipColumn)
            columns[column++] = index;
    auto at = [&](int row, int column) { return m[rows[row]][columns[column]]; };
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}
} // namespace

CMatrix4x4::CMatrix4x4()
{
    SetIdentity();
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

void CMatrix4x4::SetIdentity()
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m[row][column] = row == column ? 1.0f : 0.0f;
}

void CMatrix4x4::SetTranslate(const CVector3D& translation)
{
    SetIdentity();
    m[3][0] = translation.x;
    m[3][1] = translation.y;
    m[3][2] = translation.z;
}

void CMatrix4x4::SetScale(const CVector3D& scale)
{
    SetIdentity();
    m[0][0] = scale.x;
    m[1][1] = scale.y;
    m[2][2] = scale.z;
}

// A rotation within the plane of two axes: `from` turns towards `to`.
void CMatrix4x4::SetPlaneRotation(int from, int to, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    SetIdentity();
    m[from][from] = c;
    m[from][to] = s;
    m[to][from] = -s;
    m[to][to] = c;
}

void CMatrix4x4::SetRotateX(float angle)
{
    SetPlaneRotation(1, 2, angle);
}

void CMatrix4x4::SetRotateY(float angle)
{
    SetPlaneRotation(2, 0, angle);
}

void CMatrix4x4::SetRotateZ(float angle)
{
    SetPlaneRotation(0, 1, angle);
}

void CMatrix4x4::SetRotate(const CVector3D& angles)
{
    CMatrix4x4 y, z;
    SetRotateX(angles.x);
    y.SetRotateY(angles.y);
    z.SetRotateZ(angles.z);
    SetMultiply(*this, y);
    SetMultiply(*this, z);
}

void CMatrix4x4::SetMultiply(const CMatrix4x4& a, const CMatrix4x4& b)
{
    float product[4][4];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row][k] * b.m[k][column];
            product[row][column] = sum;
        }
    memcpy(m, product, sizeof(m));
}

bool CMatrix4x4::SetInverse(const CMatrix4x4& source, float* reciprocalDeterminant)
{
    float adjugate[4][4];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            float cofactor = Minor(source.m, row, column);
            adjugate[column][row] = (row + column) % 2 ? -cofactor : cofactor;
        }
    float determinant = 0.0f;
    for (int column = 0; column < 4; ++column)
        determinant += source.m[0][column] * adjugate[column][0];
    memcpy(m, adjugate, sizeof(m));
    if (determinant == 0.0f)
        return false;
    float reciprocal = 1.0f / determinant;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m[row][column] *= reciprocal;
    if (reciprocalDeterminant)
        *reciprocalDeterminant = reciprocal;
    return true;
}

CVector3D CMatrix4x4::TransformCoordinate(const CVector3D& point) const
{
    return CVector3D(point.x * m[0][0] + point.y * m[1][0] + point.z * m[2][0] + m[3][0],
                     point.x * m[0][1] + point.y * m[1][1] + point.z * m[2][1] + m[3][1],
                     point.x * m[0][2] + point.y * m[1][2] + point.z * m[2][2] + m[3][2]);
}
} // namespace Zenthic3D
