// 32-bit floating-point value.
#pragma once

#include <Engine/CArgument.h>

namespace Zenthic3D
{
class CArgumentFloat : public CArgument
{
public:
    explicit CArgumentFloat(float value = 0.0f) : CArgument(ARGUMENT_FLOAT), m_Value(value) {}

    float GetValue() const { return m_Value; }
    void SetValue(float value) { m_Value = value; }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    float m_Value;
};
} // namespace Zenthic3D
