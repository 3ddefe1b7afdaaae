// Three-component vector of 32-bit floats, as carried by argument values and element positions.
#pragma once

#include <cmath>

namespace Zenthic3D
{
class CVector3D
{
public:
    CVector3D() = default;
    CVector3D(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ) {}

    bool operator==(const CVector3D& other) const;
    bool operator!=(const CVector3D& other) const { return !(*this == other); }

    CVector3D operator+(const CVector3D& other) const
    {
        return CVector3D(x + other.x, y + other.y, z + other.z);
    }
    CVector3D operator-(const CVector3D& other) const
    {
        return CVector3D(x - other.x, y - other.y, z - other.z);
    }
    CVector3D operator*(float scale) const { return CVector3D(x * scale, y * scale, z * scale); }

    float DotProduct(const CVector3D& other) const { return x * other.x + y * other.y + z * other.z; }
    CVector3D CrossProduct(const CVector3D& other) const
    {
        return CVector3D(y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x);
    }
    float GetSquaredLength() const { return DotProduct(*this); }
    float GetLength() const { return std::sqrt(GetSquaredLength()); }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
} // namespace Zenthic3D
