// One script language's machine: exposes the registry in its language and makes resource environments.
#pragma once

namespace Zenthic3D
{
class CScriptEnvironment;

class CScriptingVM
{
public:
    virtual ~CScriptingVM() = default;
    // Builds the language's view of every registered class; false stops the start-up.
    virtual bool DefineClasses() = 0;
    virtual void CollectGarbage() = 0;
    virtual CScriptEnvironment* CreateEnvironment(const char* name) = 0;
    // The limits of CScripting changed; a machine that caches them applies the new ones.
    virtual void ApplyLimits() {}
};
} // namespace Zenthic3D
