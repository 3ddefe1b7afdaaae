#include <Engine/CArgumentArray.h>
#include <Engine/CInlineFunction.h>
#include <Engine/CModuleArgument.h>
#include <Engine/CModuleNativeState.h>
#include <Engine/CModuleScripting.h>
#include <Engine/CNativeState.h>
#include <Engine/LastError.h>
#include <Engine/OS.h>

#include <mutex>
#include <unordered_set>

namespace Zenthic3D
{
namespace
{
// Every live module function, so that closing a library can disarm the ones into it. A value may be
// released last on another thread.
std::mutex g_FunctionsLock;
std::unordered_set<CInlineFunction*>& LiveFunctions()
{
    static std::unordered_set<CInlineFunction*> functions;
    return functions;
}
} // namespace

CInlineFunction::CInlineFunction(CModuleScripting* scripting, ModuleCallback callback, void* userData)
    : m_pScripting(scripting), m_pCallback(callback), m_pUserData(userData)
{
    m_pScripting->AddRef();
    std::lock_guard<std::mutex> lock(g_FunctionsLock);
    LiveFunctions().insert(this);
}

CInlineFunction::~CInlineFunction()
{
    {
        std::lock_guard<std::mutex> lock(g_FunctionsLock);
        LiveFunctions().erase(this);
    }
    m_pScripting->Release();
}

bool CInlineFunction::Call(const CArgumentArray& arguments, CReturnValue* result)
{
    CScripting* scripting = m_pScripting->GetScripting();
    if (!m_pCallback || !scripting)
    {
        SetError("Cannot call %s", "function");
        return false;
    }
    CNativeState state(scripting, nullptr, &arguments);
    bool succeeded =
        CModuleNativeState::Call(m_pCallback, &state, static_cast<int>(arguments.GetCount()), m_pUserData);
    if (succeeded && result)
        CModuleArgument::MoveElements(&state.m_RVal, result);
    return succeeded;
}

void CInlineFunction::DisarmLibrary(const void* libraryBase)
{
    std::lock_guard<std::mutex> lock(g_FunctionsLock);
    for (CInlineFunction* function : LiveFunctions())
    {
        if (function->m_pCallback &&
            OS::GetLibraryBase(reinterpret_cast<const void*>(function->m_pCallback)) == libraryBase)
            function->m_pCallback = nullptr;
    }
}
} // namespace Zenthic3D
