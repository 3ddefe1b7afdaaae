// Boolean value; one byte on the wire, any non-zero byte reads as true.
#pragma once

#include <Engine/CArgument.h>

namespace Zenthic3D
{
class CArgumentBoolean : public CArgument
{
public:
    explicit CArgumentBoolean(bool value = false) : CArgument(ARGUMENT_BOOLEAN), m_Value(value) {}

    bool GetValue() const { return m_Value; }
    void SetValue(bool value) { m_Value = value; }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    bool m_Value;
};
} // namespace Zenthic3D
