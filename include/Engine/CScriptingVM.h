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
};
} // namespace Zenthic3D
