// Two-float vector value.
#pragma once

#include <Engine/CArgument.h>
#include <Engine/Mathematics/CVector2D.h>

namespace Zenthic3D
{
class CArgumentVector2D : public CArgument
{
public:
    explicit CArgumentVector2D(const CVector2D& value = CVector2D())
        : CArgument(ARGUMENT_VECTOR2D), m_Value(value)
    {
    }

    const CVector2D& GetValue() const { return m_Value; }
    void SetValue(const CVector2D& value) { m_Value = value; }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    CVector2D m_Value;
};
} // namespace Zenthic3D
