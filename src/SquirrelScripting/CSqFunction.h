// A Squirrel closure held by the engine (event handlers, timers, function values). It runs in the
// environment it came from; once that environment is destroyed or the machine is gone, calls fail
// without touching Squirrel.
#pragma once

#include <SquirrelScripting/CSqStrongReference.h>

#include <Engine/CFunction.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
class CSqScriptEnvironment;

class CSqFunction : public CFunction
{
public:
    // References the closure at `index`; `environment` may be null (a closure converted outside any
    // script), and then calls fail.
    CSqFunction(const SqMachineLink& link, HSQUIRRELVM vm, SQInteger index,
                CSqScriptEnvironment* environment);
    ~CSqFunction() override;

    // With a result list, the closure's result is appended.
    bool Call(const CArgumentArray& arguments, CReturnValue* result) override;

    CSqScriptEnvironment* GetEnvironment() const { return m_pEnvironment.Get(); }
    const CSqStrongReference& GetClosure() const { return m_Closure; }

private:
    CSqStrongReference m_Closure;
    Strong<CSqScriptEnvironment> m_pEnvironment;
};
} // namespace Zenthic3D
