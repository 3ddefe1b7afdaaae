// Three-float vector value.
#pragma once

#include <Engine/CArgument.h>
#include <Engine/Mathematics/CVector3D.h>

namespace Zenthic3D
{
class CArgumentVector3D : public CArgument
{
public:
    explicit CArgumentVector3D(const CVector3D& value = CVector3D())
        : CArgument(ARGUMENT_VECTOR3D), m_Value(value)
    {
    }

    const CVector3D& GetValue() const { return m_Value; }
    void SetValue(const CVector3D& value) { m_Value = value; }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    CVector3D m_Value;
};
} // namespace Zenthic3D
