// A function value made by a native module: calling it runs the module's callback with a call frame
// of its own. Held by FUNCTION values like any script function.
#pragma once

#include <Engine/CFunction.h>
#include <Engine/ScriptFunction.h>

namespace Zenthic3D
{
class CModuleScripting;

class CInlineFunction final : public CFunction
{
public:
    CInlineFunction(CModuleScripting* scripting, ModuleCallback callback, void* userData);
    ~CInlineFunction() override;

    // Fails with "Cannot call function" once the module's library has closed or the scripting root is
    // gone.
    bool Call(const CArgumentArray& arguments, CReturnValue* result) override;

    // Drops the callbacks into the shared object loaded at `libraryBase`, which is closing.
    static void DisarmLibrary(const void* libraryBase);

private:
    // Counted: the function may outlive the scripting root it was made for.
    CModuleScripting* m_pScripting;
    ModuleCallback m_pCallback;
    void* m_pUserData;
};
} // namespace Zenthic3D
