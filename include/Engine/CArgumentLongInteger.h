// Signed 64-bit integer value.
#pragma once

#include <Engine/CArgument.h>

namespace Zenthic3D
{
class CArgumentLongInteger : public CArgument
{
public:
    explicit CArgumentLongInteger(int64_t value = 0) : CArgument(ARGUMENT_LONGINTEGER), m_Value(value) {}

    int64_t GetValue() const { return m_Value; }
    void SetValue(int64_t value) { m_Value = value; }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    int64_t m_Value;
};
} // namespace Zenthic3D
