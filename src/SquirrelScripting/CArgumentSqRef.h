// A Squirrel value with no engine equivalent (a table, a class, a native closure, a thread, a
// generator, a weak reference), carried by reference. It reaches Squirrel again only in the
// environment it came from: values of one resource are not handed to another. Has no stream form.
#pragma once

#include <SquirrelScripting/CSqStrongReference.h>

#include <Engine/CArgument.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
class CSqScriptEnvironment;

class CArgumentSqRef final : public CArgument
{
public:
    // References the value at `index` of `vm`'s stack, made in `environment` (may be null).
    CArgumentSqRef(const SqMachineLink& link, HSQUIRRELVM vm, SQInteger index,
                   CSqScriptEnvironment* environment);
    ~CArgumentSqRef() override;

    // Pushes the value where its environment runs now, null elsewhere or once the machine is gone.
    void Push(HSQUIRRELVM vm) const;
    // A new reference to the same value; null once the machine is gone.
    CArgument* Clone() const override;

private:
    CArgumentSqRef(const CArgumentSqRef& other);

    CSqStrongReference m_Value;
    Strong<CSqScriptEnvironment> m_pEnvironment;
};
} // namespace Zenthic3D
