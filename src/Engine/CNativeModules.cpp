#include <Engine/CInlineFunction.h>
#include <Engine/CModuleCallScope.h>
#include <Engine/CModuleInterface.h>
#include <Engine/CModuleNamespace.h>
#include <Engine/CModuleUserData.h>
#include <Engine/CNativeModules.h>
#include <Engine/CScripting.h>
#include <Engine/Context.h>
#include <Engine/OS.h>

#include <cstring>
#include <dlfcn.h>

namespace Zenthic3D
{
namespace
{
// The file-name part of the configured path.
std::string FileName(const char* src)
{
    const char* slash = strrchr(src, '/');
    return slash ? slash + 1 : src;
}

bool InLibrary(ModuleCallback callback, const void* libraryBase)
{
    return callback && OS::GetLibraryBase(reinterpret_cast<const void*>(callback)) == libraryBase;
}

void Disarm(ScriptFunction& function, const void* libraryBase)
{
    if (InLibrary(function.GetModuleCallback(), libraryBase))
        function.ClearModuleCallback();
}

void DisarmProperties(const std::vector<std::unique_ptr<ReflectedProperty>>& properties,
                      const void* libraryBase)
{
    for (const auto& property : properties)
    {
        Disarm(property->m_Getter, libraryBase);
        Disarm(property->m_Setter, libraryBase);
    }
}

void DisarmNamespace(ReflectedNamespace& ns, const void* libraryBase)
{
    for (const auto& function : ns.GetFunctions())
        Disarm(function->m_Function, libraryBase);
    DisarmProperties(ns.GetProperties(), libraryBase);
    for (const auto& reflectedClass : ns.GetClasses())
    {
        for (const auto& function : reflectedClass->GetFunctions())
            Disarm(function->m_Function, libraryBase);
        DisarmProperties(reflectedClass->GetProperties(), libraryBase);
        for (ReflectedClass::Entry* entry : {&reflectedClass->m_Constructor, &reflectedClass->m_Clone,
                                             &reflectedClass->m_Move, &reflectedClass->m_ToString})
            Disarm(entry->m_Function, libraryBase);
    }
    for (const auto& child : ns.GetNamespaces())
        DisarmNamespace(*child, libraryBase);
}
} // namespace

bool CNativeModules::Load(const char* src)
{
    std::string name = FileName(src);
    std::string path = std::string(src) + ".so";
    void* library = dlopen(path.c_str(), RTLD_NOW);
    if (!library)
    {
        std::string reason = dlerror();
        GLogMessage(LOG_WARNING, "Module %s failed to load!", name.c_str());
        GLogMessage(LOG_ERROR, "Error loading module %s!", src);
        GLogMessage(LOG_DEBUG, "%s", reason.c_str());
        return false;
    }

    auto* const* moduleName = static_cast<const char* const*>(OS::LoadFunction(library, "MODULE_NAME"));
    auto registerModule = reinterpret_cast<tVornRegisterModule>(OS::LoadFunction(library, "RegisterModule"));
    if (!registerModule)
    {
        GLogMessage(LOG_WARNING, "'RegisterModule' undefined in module %s!", name.c_str());
        dlclose(library);
        GLogMessage(LOG_ERROR, "Error loading module %s!", src);
        return false;
    }
    auto unregisterModule =
        reinterpret_cast<tVornUnregisterModule>(OS::LoadFunction(library, "UnregisterModule"));

    ReflectedNamespace* ns = moduleName && *moduleName && **moduleName
                                 ? CModuleNamespace::AddChild(&m_pScripting->m_Global, *moduleName)
                                 : nullptr;

    auto* moduleInterface = new CModuleInterface(m_pScripting);
    void* registration = nullptr;
    bool raised = false;
    {
        CModuleCallScope scope;
        try
        {
            registration = registerModule(ns, moduleInterface);
        }
        catch (...)
        {
            raised = true;
        }
    }
    if (raised && !moduleInterface->HasFailed())
        moduleInterface->SetError("RegisterModule raised an exception");
    if (moduleInterface->HasFailed())
    {
        GLogMessage(LOG_WARNING, "Module %s failed to register: %s", name.c_str(),
                    moduleInterface->GetFailure().c_str());
        moduleInterface->Release();
        Close(library, reinterpret_cast<const void*>(registerModule));
        GLogMessage(LOG_ERROR, "Error loading module %s!", src);
        return false;
    }
    m_Modules.push_back(tModule{name, library, ns, registration, unregisterModule});
    moduleInterface->Release();
    GLogMessage(LOG_INFO, "Loaded module %s", name.c_str());
    return true;
}

void CNativeModules::UnloadAll()
{
    for (const tModule& module : m_Modules)
    {
        if (!module.m_pUnregister)
            continue;
        CModuleCallScope scope;
        try
        {
            module.m_pUnregister(module.m_pRegistration);
        }
        catch (...)
        {
            GLogMessage(LOG_ERROR, "UnregisterModule of module %s raised an exception",
                        module.m_Name.c_str());
        }
    }
    for (const tModule& module : m_Modules)
        Close(module.m_pLibrary,
              reinterpret_cast<const void*>(OS::LoadFunction(module.m_pLibrary, "RegisterModule")));
    m_Modules.clear();
}

void CNativeModules::Close(void* library, const void* registerAddress)
{
    const void* libraryBase = OS::GetLibraryBase(registerAddress);
    if (libraryBase)
    {
        DisarmNamespace(m_pScripting->m_Global, libraryBase);
        CInlineFunction::DisarmLibrary(libraryBase);
        CModuleUserData::DisarmLibrary(libraryBase);
    }
    dlclose(library);
}
} // namespace Zenthic3D
