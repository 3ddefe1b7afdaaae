#include <Engine/CDefineHandlers.h>
#include <Engine/CModuleNamespace.h>
#include <Engine/CModuleScripting.h>
#include <Engine/CScripting.h>

namespace Zenthic3D
{
using namespace VornModule;

CModuleScripting* CModuleScripting::Get(CScripting* scripting)
{
    if (!scripting)
        return nullptr;
    return Cached<CModuleScripting>(scripting->m_ModuleLink,
                                    [scripting] { return new CModuleScripting(scripting); });
}

CScripting* CModuleScripting::ToScripting(IUnknown* unknown)
{
    CModuleScripting* wrapper = From<CModuleScripting>(unknown);
    return wrapper ? wrapper->m_pScripting : nullptr;
}

CModuleScripting::~CModuleScripting()
{
    if (m_pScripting)
        m_pScripting->m_ModuleLink.Set(nullptr);
}

tResult CModuleScripting::GetInterface(const tUUID& id, void** out)
{
    const tAnswer answers[] = {{&IID_IScripting, static_cast<IScripting*>(this)}};
    return Answer(id, out, answers, 1);
}

tResult CModuleScripting::GetGlobal(IReflectedNamespace** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!m_pScripting)
        return RESULT_NOT_POSSIBLE;
    *out = CModuleNamespace::Get(&m_pScripting->m_Global);
    return RESULT_OK;
}

tResult CModuleScripting::CollectGarbage()
{
    if (!m_pScripting)
        return RESULT_NOT_POSSIBLE;
    m_pScripting->CollectGarbage();
    return RESULT_OK;
}

tResult CModuleScripting::GetDefineHandlers(IDefineHandlers** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!m_pScripting)
        return RESULT_NOT_POSSIBLE;
    if (!m_pScripting->m_pDefineHandlers)
        return RESULT_NOT_FOUND;
    *out = CModuleDefineHandlers::Get(m_pScripting->m_pDefineHandlers);
    return RESULT_OK;
}

CModuleDefineHandlers* CModuleDefineHandlers::Get(CDefineHandlers* defines)
{
    if (!defines)
        return nullptr;
    return Cached<CModuleDefineHandlers>(defines->m_ModuleLink,
                                         [defines] { return new CModuleDefineHandlers(defines); });
}

CModuleDefineHandlers::~CModuleDefineHandlers()
{
    if (m_pDefines)
        m_pDefines->m_ModuleLink.Set(nullptr);
}

tResult CModuleDefineHandlers::GetInterface(const tUUID& id, void** out)
{
    const tAnswer answers[] = {{&IID_IDefineHandlers, static_cast<IDefineHandlers*>(this)}};
    return Answer(id, out, answers, 1);
}

tResult CModuleDefineHandlers::DefineSigned(const char* name, int32_t value)
{
    if (!name)
        return RESULT_NULL_POINTER;
    if (!m_pDefines)
        return RESULT_NOT_POSSIBLE;
    if (!*name)
        return RESULT_REFUSED;
    m_pDefines->Define(name, value);
    return RESULT_OK;
}

tResult CModuleDefineHandlers::DefineUnsigned(const char* name, uint32_t value)
{
    if (!name)
        return RESULT_NULL_POINTER;
    if (!m_pDefines)
        return RESULT_NOT_POSSIBLE;
    if (!*name)
        return RESULT_REFUSED;
    m_pDefines->Define(name, value);
    return RESULT_OK;
}
} // namespace Zenthic3D
