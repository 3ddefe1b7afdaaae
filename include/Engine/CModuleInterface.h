// A native module's own connection to the server (IModuleInterface): made fresh for each module as it
// registers, with no namespace and no error. The loader releases its reference after registration;
// a module that goes on using it holds one of its own.
#pragma once

#include <Engine/CModuleWrapper.h>

#include <string>

namespace Zenthic3D
{
class CScripting;
class CModuleNamespace;
class CModuleScripting;

class CModuleInterface final : public CModuleWrapper, public VornModule::IModuleInterface
{
public:
    static constexpr int32_t API_VERSION_MAJOR = 1;
    static constexpr int32_t API_VERSION_MINOR = 1;

    explicit CModuleInterface(CScripting* scripting);

    // The module called SetError: the text it gave.
    bool HasFailed() const { return m_bFailed; }
    const std::string& GetFailure() const { return m_Failure; }

    void Detach() override {}

    VornModule::tResult GetInterface(const VornModule::tUUID& id, void** out) override;
    MODULE_WRAPPER_REFCOUNT

    VornModule::tResult GetAPIVersion(int32_t* major, int32_t* minor) override;
    VornModule::tResult CreateInstance(const VornModule::tUUID& id, void** out) override;
    VornModule::tResult GetScripting(VornModule::IScripting** out) override;
    VornModule::tResult GetNamespace(VornModule::IReflectedNamespace** out) override;
    VornModule::tResult SetInternalName(const char* name) override;
    VornModule::tResult Log(int32_t level, const char* text) override;
    VornModule::tResult SetError(const char* text) override;
    const char* GetError() override;

private:
    ~CModuleInterface() override;

    // Counted, and detached with the engine objects: a module may keep this interface past them.
    CModuleScripting* m_pScripting;
    CModuleNamespace* m_pNamespace = nullptr;
    bool m_bFailed = false;
    std::string m_Failure;
};
} // namespace Zenthic3D
