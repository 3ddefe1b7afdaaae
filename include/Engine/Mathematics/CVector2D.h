// Two-component vector of 32-bit floats, as carried by argument values and element positions.
#pragma once

namespace Zenthic3D
{
class CVector2D
{
public:
    CVector2D() = default;
    CVector2D(float fX, float fY) : x(fX), y(fY) {}

    bool operator==(const CVector2D& other) const;
    bool operator!=(const CVector2D& other) const { return !(*this == other); }

    CVector2D operator+(const CVector2D& other) const { return CVector2D(x + other.x, y + other.y); }
    CVector2D operator-(const CVector2D& other) const { return CVector2D(x - other.x, y - other.y); }
    CVector2D operator*(float scale) const { return CVector2D(x * scale, y * scale); }

    float DotProduct(const CVector2D& other) const { return x * other.x + y * other.y; }
    float GetLength() const;

    float x = 0.0f;
    float y = 0.0f;
};
} // namespace Zenthic3D
