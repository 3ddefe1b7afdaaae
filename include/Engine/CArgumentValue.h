// A value of fixed size whose payload is its little-endian in-memory form: booleans, numbers,
// vectors and matrices.
#pragma once

#include <Engine/CArgument.h>
#include <Engine/Mathematics/CMatrix4x4.h>
#include <Engine/Mathematics/CVector2D.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Engine/Stream.h>

#include <cstdint>

namespace Zenthic3D
{
template <class T, eArgumentType TAG> class CArgumentValue final : public CArgument
{
public:
    explicit CArgumentValue(const T& value = T()) : CArgument(TAG), m_Value(value) {}

    const T& GetValue() const { return m_Value; }
    void SetValue(const T& value) { m_Value = value; }

    bool Read(Stream* stream) override { return stream->Read(&m_Value, sizeof(T)) == sizeof(T); }
    bool GetSize(size_t& size) const override
    {
        size = sizeof(T);
        return true;
    }
    bool Write(Stream* stream) const override { return stream->Write(&m_Value, sizeof(T)) == sizeof(T); }
    CArgument* Clone() const override
    {
        auto* clone = new CArgumentValue(m_Value);
        clone->SetNetObjectMgr(GetNetObjectMgr());
        return clone;
    }

private:
    T m_Value;
};

// A boolean is one byte, 0 or 1; any non-zero byte reads as true.
template <> inline bool CArgumentValue<bool, ARGUMENT_BOOLEAN>::Read(Stream* stream)
{
    uint8_t byte;
    if (stream->Read(&byte, 1) != 1)
        return false;
    m_Value = byte != 0;
    return true;
}

template <> inline bool CArgumentValue<bool, ARGUMENT_BOOLEAN>::Write(Stream* stream) const
{
    uint8_t byte = m_Value ? 1 : 0;
    return stream->Write(&byte, 1) == 1;
}

static_assert(sizeof(CVector2D) == 8 && sizeof(CVector3D) == 12 && sizeof(CMatrix4x4) == 64,
              "vector and matrix payloads are their floats, tightly packed");

using CArgumentBoolean = CArgumentValue<bool, ARGUMENT_BOOLEAN>;
using CArgumentInteger = CArgumentValue<int32_t, ARGUMENT_INTEGER>;
using CArgumentFloat = CArgumentValue<float, ARGUMENT_FLOAT>;
using CArgumentLongInteger = CArgumentValue<int64_t, ARGUMENT_LONGINTEGER>;
using CArgumentDouble = CArgumentValue<double, ARGUMENT_DOUBLE>;
using CArgumentVector2D = CArgumentValue<CVector2D, ARGUMENT_VECTOR2D>;
using CArgumentVector3D = CArgumentValue<CVector3D, ARGUMENT_VECTOR3D>;
using CArgumentMatrix4x4 = CArgumentValue<CMatrix4x4, ARGUMENT_MATRIX4X4>;
} // namespace Zenthic3D
