// Matrix value: sixteen floats in storage order.
#pragma once

#include <Engine/CArgument.h>
#include <Engine/Mathematics/CMatrix4x4.h>

namespace Zenthic3D
{
class CArgumentMatrix4x4 : public CArgument
{
public:
    CArgumentMatrix4x4() : CArgument(ARGUMENT_MATRIX4X4) {}
    explicit CArgumentMatrix4x4(const CMatrix4x4& value) : CArgument(ARGUMENT_MATRIX4X4), m_Value(value) {}

    const CMatrix4x4& GetValue() const { return m_Value; }
    void SetValue(const CMatrix4x4& value) { m_Value = value; }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    CMatrix4x4 m_Value;
};
} // namespace Zenthic3D
