// Signed 32-bit integer value.
#pragma once

#include <Engine/CArgument.h>

namespace Zenthic3D
{
class CArgumentInteger : public CArgument
{
public:
    explicit CArgumentInteger(int32_t value = 0) : CArgument(ARGUMENT_INTEGER), m_Value(value) {}

    int32_t GetValue() const { return m_Value; }
    void SetValue(int32_t value) { m_Value = value; }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    int32_t m_Value;
};
} // namespace Zenthic3D
