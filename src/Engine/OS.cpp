#include <Engine/OS.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <sys/time.h>

namespace Zenthic3D
{
namespace OS
{
namespace
{
bool g_bInitialised = false;
bool g_bMonotonicRaw = false;
uint64_t g_ullStartTicks = 0;
uint64_t g_ullTicksFrequency = 1000000;
std::atomic<void (*)()> QuitProc{nullptr};

// Runs in a signal handler: only the lock-free exchange and a quit routine that only sets a
// lock-free flag.
void sigint_handler(int)
{
    void (*quitProc)() = QuitProc.exchange(nullptr);
    if (quitProc)
        quitProc();
}
} // namespace

void Initialise()
{
    if (g_bInitialised)
        return;
    g_bInitialised = true;
    timespec now;
    g_bMonotonicRaw = clock_gettime(CLOCK_MONOTONIC_RAW, &now) == 0;
    g_ullTicksFrequency = g_bMonotonicRaw ? 1000000000ull : 1000000ull;
    g_ullStartTicks = GetPerformanceCounter();
}

uint64_t GetPerformanceCounter()
{
    if (g_bMonotonicRaw)
    {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC_RAW, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    }
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<uint64_t>(now.tv_sec) * 1000000ull + static_cast<uint64_t>(now.tv_usec);
}

uint64_t GetPerformanceFrequency()
{
    return g_ullTicksFrequency;
}

// Divides first so a server up for months does not overflow the product.
uint64_t GetMilliseconds()
{
    return (GetPerformanceCounter() - g_ullStartTicks) / (g_ullTicksFrequency / 1000);
}

void* LoadFunction(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (symbol)
        return symbol;
    std::string underscored = std::string("_") + name;
    return dlsym(library, underscored.c_str());
}

const void* GetLibraryBase(const void* address)
{
    Dl_info info;
    if (!address || !dladdr(address, &info))
        return nullptr;
    return info.dli_fbase;
}

void SetQuitProc(void (*quitProc)())
{
    QuitProc.store(quitProc);
}

void InstallInterruptHandler()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = sigint_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    // Service managers stop a server with SIGTERM: the same orderly shutdown as Ctrl+C.
    sigaction(SIGTERM, &action, nullptr);
}
} // namespace OS
} // namespace Zenthic3D
