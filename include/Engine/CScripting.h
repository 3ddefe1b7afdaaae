// The root of all scripting: the registry of the script API and the table of language machines.
#pragma once

#include <Engine/CModuleLink.h>
#include <Engine/ReflectedNamespace.h>
#include <Engine/ScriptLimits.h>

#include <cstdint>

namespace Zenthic3D
{
class CScriptingVM;
class CDefineHandlers;

class CScripting
{
public:
    static constexpr size_t MAX_VMS = 16;
    struct VMEntry
    {
        uint32_t m_ID;
        CScriptingVM* m_pVM;
    };

    CScripting();
    ~CScripting();
    CScripting(const CScripting&) = delete;
    CScripting& operator=(const CScripting&) = delete;

    // The id of a machine is the CRC-32 of its name, letter case kept.
    static uint32_t GetVMID(const char* name);
    bool AddVM(uint32_t id, CScriptingVM* vm);
    // A machine that goes away before the registry takes itself out of the table.
    void RemoveVM(CScriptingVM* vm);
    CScriptingVM* GetVM(const char* name) const;
    size_t GetVMCount() const { return m_VMCount; }
    CScriptingVM* GetVMAt(size_t index) const { return m_rgVMs[index].m_pVM; }

    // Every machine in table order; false at the first that fails. Seals the registry against changes
    // through the module interface: the machines have built their view of it.
    bool DefineClasses();
    void CollectGarbage();
    const ScriptLimits& GetLimits() const { return m_Limits; }
    // Stores the limits and has every machine apply them.
    void SetLimits(const ScriptLimits& limits);

    ReflectedNamespace m_Global{"global"};
    ReflectedNamespace* m_pReflection;
    ReflectedNamespace* m_pModule;
    ReflectedClass* m_pFunctionClass;
    // Shortcuts set by the owners of these classes.
    ReflectedClass* m_pTextReaderClass = nullptr;
    // Constants every new environment receives.
    CDefineHandlers* m_pDefineHandlers = nullptr;
    CModuleLink m_ModuleLink;

private:
    ScriptLimits m_Limits;
    size_t m_VMCount = 0;
    VMEntry m_rgVMs[MAX_VMS] = {};
};
} // namespace Zenthic3D
