// 64-bit floating-point value.
#pragma once

#include <Engine/CArgument.h>

namespace Zenthic3D
{
class CArgumentDouble : public CArgument
{
public:
    explicit CArgumentDouble(double value = 0.0) : CArgument(ARGUMENT_DOUBLE), m_Value(value) {}

    double GetValue() const { return m_Value; }
    void SetValue(double value) { m_Value = value; }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    double m_Value;
};
} // namespace Zenthic3D
