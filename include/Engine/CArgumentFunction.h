// Function value: a counted reference to a CFunction, or none. Travels as its tag alone.
#pragma once

#include <Engine/CArgument.h>
#include <Engine/CFunction.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
class CArgumentFunction final : public CArgument
{
public:
    explicit CArgumentFunction(CFunction* function = nullptr);

    CFunction* GetFunction() const { return m_pFunction.Get(); }

    CArgument* Clone() const override;

private:
    Strong<CFunction> m_pFunction;
};
} // namespace Zenthic3D
