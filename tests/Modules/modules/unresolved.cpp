// A module that calls a function nothing provides: opened with immediate binding it does not load,
// rather than loading and failing at the first call.
#include <VornModule/VornModule.h>

extern "C" void FunctionNobodyDefines();

VORN_MODULE_EXPORT void* RegisterModule(void*, VornModule::IModuleInterface*)
{
    FunctionNobodyDefines();
    return nullptr;
}
