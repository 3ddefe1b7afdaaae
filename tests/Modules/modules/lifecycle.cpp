// Built twice, as lifecycle_a and lifecycle_b: logs when it registers and unregisters (with the value
// RegisterModule returned), so the order of both is visible; lifecycle_X.keep() hands out an object
// of class Kept with a destructor and a function value of the module, to be held past the module's unloading.
#include <VornModule/VornModule.h>

#include <string>

using namespace VornModule;

namespace
{
IModuleInterface* g_pModule = nullptr;
IArgumentFactory* g_pFactory = nullptr;
IScripting* g_pScripting = nullptr;
IReflectedClass* g_pKeptClass = nullptr;
int g_Registration = 0;

void Log(const std::string& text)
{
    g_pModule->Log(LOG_INFO, (std::string(LIFECYCLE_NAME) + ": " + text).c_str());
}

void Destroyed(IBaseObject*, void*)
{
    Log("object destroyed");
}

bool Inline(INativeState* state, int32_t, void*)
{
    state->ReturnStringZ("inline ran");
    return true;
}

// keep(): an array of an object with a destructor and a function value.
bool Keep(INativeState* state, int32_t, void*)
{
    Ref<IBaseObject> object;
    g_pModule->CreateInstance(IID_IBaseObject, object.OutVoid());
    object->AddDestructor(Destroyed, nullptr);
    // Scripts hold objects of a class.
    object->AssignClass(g_pKeptClass);
    Ref<IArgument> array, objectValue, function;
    Ref<IArray> list;
    g_pFactory->CreateArray(array.Out());
    array->GetInterface(IID_IArray, list.OutVoid());
    g_pFactory->CreateObject(objectValue.Out(), object.Get());
    g_pFactory->CreateFunction(function.Out(), g_pScripting, Inline, nullptr);
    list->Insert(objectValue.Get());
    list->Insert(function.Get());
    return state->Return(array.Get()) == RESULT_OK;
}
} // namespace

VORN_MODULE_NAME(LIFECYCLE_NAME)

VORN_MODULE_EXPORT void* RegisterModule(void* moduleNamespace, IModuleInterface* module)
{
    module->AddRef();
    g_pModule = module;
    module->CreateInstance(IID_IArgumentFactory, reinterpret_cast<void**>(&g_pFactory));
    module->GetScripting(&g_pScripting);
    module->SetInternalName(LIFECYCLE_NAME);
    Ref<IReflectedNamespace> ns;
    module->GetNamespace(ns.Out());
    ns->RegisterFunction("keep", "", Keep, nullptr);
    ns->NewClass(&g_pKeptClass, "Kept", nullptr);
    Log(std::string("registered") + (moduleNamespace ? " with its namespace" : ""));
    return &g_Registration;
}

VORN_MODULE_EXPORT void UnregisterModule(void* registration)
{
    Log(registration == &g_Registration ? "unregistered" : "unregistered with a stranger's value");
    g_pKeptClass->Release();
    g_pScripting->Release();
    g_pFactory->Release();
    g_pModule->Release();
}
