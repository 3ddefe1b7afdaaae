// Operating-system services: the monotonic clock, shared-object symbols and the SIGINT/SIGTERM hook.
#pragma once

#include <cstdint>

namespace Zenthic3D
{
namespace OS
{
// Takes the start tick once; later calls do nothing.
void Initialise();
uint64_t GetPerformanceCounter();
uint64_t GetPerformanceFrequency();
// Milliseconds since Initialise.
uint64_t GetMilliseconds();

// Looks the symbol up in a loaded shared object, then with one leading underscore.
void* LoadFunction(void* library, const char* name);
// The load address of the shared object (or executable) that holds `address`; null when none does.
const void* GetLibraryBase(const void* address);

// The routine the first SIGINT or SIGTERM calls, from the signal handler (so it must be
// async-signal-safe); later signals are ignored.
void SetQuitProc(void (*quitProc)());
void InstallInterruptHandler();
} // namespace OS
} // namespace Zenthic3D
