// What a native module sees of the scripting root (IScripting), and of its constants
// (CModuleDefineHandlers). Cached in the engine object's module link; detached when it is destroyed.
#pragma once

#include <Engine/CModuleWrapper.h>

namespace Zenthic3D
{
class CScripting;
class CDefineHandlers;

class CModuleScripting final : public CModuleWrapper, public VornModule::IScripting
{
public:
    // The wrapper with one more reference, made on first request; null for none.
    static CModuleScripting* Get(CScripting* scripting);
    // The scripting root behind an interface the engine handed out, or null.
    static CScripting* ToScripting(VornModule::IUnknown* unknown);

    CScripting* GetScripting() const { return m_pScripting; }
    void Detach() override { m_pScripting = nullptr; }

    VornModule::tResult GetInterface(const VornModule::tUUID& id, void** out) override;
    MODULE_WRAPPER_REFCOUNT

    VornModule::tResult GetGlobal(VornModule::IReflectedNamespace** out) override;
    VornModule::tResult CollectGarbage() override;
    VornModule::tResult GetDefineHandlers(VornModule::IDefineHandlers** out) override;

private:
    explicit CModuleScripting(CScripting* scripting) : m_pScripting(scripting) {}
    ~CModuleScripting() override;

    CScripting* m_pScripting;
};

class CModuleDefineHandlers final : public CModuleWrapper, public VornModule::IDefineHandlers
{
public:
    static CModuleDefineHandlers* Get(CDefineHandlers* defines);

    void Detach() override { m_pDefines = nullptr; }

    VornModule::tResult GetInterface(const VornModule::tUUID& id, void** out) override;
    MODULE_WRAPPER_REFCOUNT

    VornModule::tResult DefineSigned(const char* name, int32_t value) override;
    VornModule::tResult DefineUnsigned(const char* name, uint32_t value) override;

private:
    explicit CModuleDefineHandlers(CDefineHandlers* defines) : m_pDefines(defines) {}
    ~CModuleDefineHandlers() override;

    CDefineHandlers* m_pDefines;
};
} // namespace Zenthic3D
