// 4x4 matrix of 32-bit floats: row vectors, translation in the fourth row; stored row by row.
// Products apply the left operand first: a point p transformed by A then B is p x (A x B).
#pragma once

#include <Engine/Mathematics/CVector3D.h>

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

    void SetIdentity();
    // Identity with the fourth row (x, y, z, 1).
    void SetTranslate(const CVector3D& translation);
    void SetScale(const CVector3D& scale);
    // Angles are radians.
    void SetRotateX(float angle);
    void SetRotateY(float angle);
    void SetRotateZ(float angle);
    // RotateX(x) x RotateY(y) x RotateZ(z).
    void SetRotate(const CVector3D& angles);
    // this = a x b; either operand may be this matrix.
    void SetMultiply(const CMatrix4x4& a, const CMatrix4x4& b);
    // Writes the transposed cofactors of `source` (which may be this matrix), then divides them by its
    // determinant. False, leaving the undivided cofactors, when the determinant is exactly 0.
    bool SetInverse(const CMatrix4x4& source, float* reciprocalDeterminant = nullptr);
    // The point as a row vector with w = 1; no division by the resulting w.
    CVector3D TransformCoordinate(const CVector3D& point) const;

    float m[4][4];

private:
    void SetPlaneRotation(int from, int to, float angle);
};

static_assert(sizeof(CMatrix4x4) == 16 * sizeof(float), "the matrix is exactly its sixteen floats");
} // namespace Zenthic3D
