// A module without RegisterModule: the server refuses it.
#include <VornModule/VornModule.h>

VORN_MODULE_NAME("noregister")

VORN_MODULE_EXPORT void UnregisterModule(void*) {}
