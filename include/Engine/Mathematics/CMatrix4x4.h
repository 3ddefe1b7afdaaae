// 4x4 matrix of 32-bit floats: row vectors, translation in the fourth row; stored row by row.
#pragma once

namespace Zenthic3D
{
class CMatrix4x4
{
public:
    // The identity.
    CMatrix4x4();
    // Sixteen floats in storage order.
    explicit CMatrix4x4(const float elements[16]);

    float* GetElements() { return &m[0][0]; }
    const float* GetElements() const { return &m[0][0]; }

    bool operator==(const CMatrix4x4& other) const;
    bool operator!=(const CMatrix4x4& other) const { return !(*this == other); }

    float m[4][4];
};

static_assert(sizeof(CMatrix4x4) == 16 * sizeof(float), "the matrix is exactly its sixteen floats");
} // namespace Zenthic3D
