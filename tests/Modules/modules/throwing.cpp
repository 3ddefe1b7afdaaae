// A module whose registration throws: the server treats it as a failed registration.
#include <VornModule/VornModule.h>

#include <stdexcept>

VORN_MODULE_EXPORT void* RegisterModule(void*, VornModule::IModuleInterface*)
{
    throw std::runtime_error("thrown from the module");
}
