// A module that registers a function, a property and a class and then reports an error: the server
// unloads it, and what it registered may no longer run its (unmapped) code.
#include <VornModule/VornModule.h>

using namespace VornModule;

namespace
{
bool Leftover(INativeState* state, int32_t, void*)
{
    state->ReturnStringZ("module code ran after the module was unloaded");
    return true;
}
} // namespace

VORN_MODULE_NAME("failing")

VORN_MODULE_EXPORT void* RegisterModule(void*, IModuleInterface* module)
{
    module->SetInternalName("failing");
    Ref<IReflectedNamespace> ns;
    Ref<IReflectedClass> leftoverClass;
    module->GetNamespace(ns.Out());
    ns->RegisterFunction("leftovers", "", Leftover, nullptr);
    ns->AddProperty(nullptr, "leftover", TYPE_STRING, Leftover, Leftover);
    ns->NewClass(leftoverClass.Out(), "Leftover", nullptr);
    leftoverClass->RegisterConstructor("", Leftover, nullptr);
    leftoverClass->RegisterFunction("method", "t", Leftover, nullptr);

    module->SetError("failing: no licence for this server");
    // Calls after the error do not clear it.
    module->Log(LOG_INFO, "failing: registered anyway");
    return nullptr;
}
