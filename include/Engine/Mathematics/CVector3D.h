// Three-component vector of 32-bit floats, as carried by argument values and element positions.
#pragma once

namespace Zenthic3D
{
class CVector3D
{
public:
    CVector3D() = default;
    CVector3D(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ) {}

    bool operator==(const CVector3D& other) const;
    bool operator!=(const CVector3D& other) const { return !(*this == other); }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
} // namespace Zenthic3D
