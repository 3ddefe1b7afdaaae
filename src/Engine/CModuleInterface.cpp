#include <Engine/CBaseObject.h>
#include <Engine/CModuleArgumentFactory.h>
#include <Engine/CModuleCallScope.h>
#include <Engine/CModuleInterface.h>
#include <Engine/CModuleNamespace.h>
#include <Engine/CModuleObject.h>
#include <Engine/CModuleScripting.h>
#include <Engine/CScripting.h>
#include <Engine/Context.h>
#include <Engine/LastError.h>

namespace Zenthic3D
{
using namespace VornModule;

CModuleInterface::CModuleInterface(CScripting* scripting) : m_pScripting(CModuleScripting::Get(scripting)) {}

CModuleInterface::~CModuleInterface()
{
    if (m_pNamespace)
        m_pNamespace->Release();
    if (m_pScripting)
        m_pScripting->Release();
}

tResult CModuleInterface::GetInterface(const tUUID& id, void** out)
{
    const tAnswer answers[] = {{&IID_IModuleInterface, static_cast<IModuleInterface*>(this)}};
    return Answer(id, out, answers, 1);
}

tResult CModuleInterface::GetAPIVersion(int32_t* major, int32_t* minor)
{
    if (!major || !minor)
        return RESULT_NULL_POINTER;
    *major = API_VERSION_MAJOR;
    *minor = API_VERSION_MINOR;
    return RESULT_OK;
}

tResult CModuleInterface::CreateInstance(const tUUID& id, void** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (id == IID_IArgumentFactory)
        *out = static_cast<IArgumentFactory*>(new CModuleArgumentFactory());
    else if (id == IID_IBaseObject)
        *out = static_cast<IBaseObject*>(CModuleObject::Adopt(new CBaseObject()));
    else
        return RESULT_NOT_FOUND;
    return RESULT_OK;
}

tResult CModuleInterface::GetScripting(IScripting** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    CScripting* scripting = m_pScripting ? m_pScripting->GetScripting() : nullptr;
    if (!scripting)
        return RESULT_NOT_POSSIBLE;
    *out = CModuleScripting::Get(scripting);
    return RESULT_OK;
}

tResult CModuleInterface::GetNamespace(IReflectedNamespace** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!m_pNamespace)
    {
        Zenthic3D::SetError("Module not registered");
        return RESULT_WRONG_STATE;
    }
    m_pNamespace->AddRef();
    *out = m_pNamespace;
    return RESULT_OK;
}

tResult CModuleInterface::SetInternalName(const char* name)
{
    if (!name)
        return RESULT_NULL_POINTER;
    if (m_pNamespace)
    {
        Zenthic3D::SetError("Module already registered");
        return RESULT_WRONG_STATE;
    }
    CScripting* scripting = m_pScripting ? m_pScripting->GetScripting() : nullptr;
    if (!scripting)
        return RESULT_NOT_POSSIBLE;
    if (!*name)
        return RESULT_REFUSED;
    ReflectedNamespace* ns = CModuleNamespace::AddChild(&scripting->m_Global, name);
    if (!ns)
        return RESULT_NOT_POSSIBLE;
    m_pNamespace = CModuleNamespace::Get(ns);
    return RESULT_OK;
}

tResult CModuleInterface::Log(int32_t level, const char* text)
{
    if (!text)
        return RESULT_NULL_POINTER;
    if (level < LOG_PLAIN || level > LOG_CRITICAL)
        return RESULT_OUT_OF_RANGE;
    GLogMessage(static_cast<eLogType>(level), "%s", text);
    return RESULT_OK;
}

tResult CModuleInterface::SetError(const char* text)
{
    if (!text)
        return RESULT_NULL_POINTER;
    Zenthic3D::SetError("%s", text);
    // Kept apart from the engine-wide text, which later calls overwrite.
    m_Failure = GetLastError();
    m_bFailed = true;
    return RESULT_OK;
}

const char* CModuleInterface::GetError()
{
    return CModuleCallScope::CopyText(GetLastError());
}
} // namespace Zenthic3D
