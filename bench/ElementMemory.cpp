// The process memory each registered vehicle and each registered ped costs: resident memory before
// and after registering many of them, divided by their number.
#include <Server/CGTAServer.h>
#include <Server/Elements/ElementTypes.h>

#include <Engine/Context.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Engine/ZenthicAssert.h>

#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;

namespace
{
constexpr size_t COUNT = 8000;

// Resident bytes of this process.
size_t ResidentBytes()
{
    FILE* file = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (file)
    {
        if (fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(file);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

double BytesPerElement(CGTAServer& server, eElementType type)
{
    CGTAServerManager& manager = server.GetManager();
    size_t before = ResidentBytes();
    for (size_t index = 0; index < COUNT; ++index)
    {
        Strong<CNetObject> element(manager.Create(static_cast<int32_t>(type)));
        element->SetPosition(CVector3D(static_cast<float>(index), 0.0f, 0.0f));
        manager.RegisterNetObject(element.Get());
    }
    double perElement = static_cast<double>(ResidentBytes() - before) / COUNT;
    while (manager.GetSlotLimit() > 0)
        manager.DestroyObject(manager.GetObjectInSlot(manager.GetSlotLimit() - 1), true, false);
    return perElement;
}

// Each kind is measured in a process of its own: memory freed by one kind would be reused by the next.
void Measure(eElementType type, const char* name)
{
    pid_t child = fork();
    if (child == 0)
    {
        g_bAsserts = false;
        auto context = std::make_unique<Context>();
        auto server = std::make_unique<CGTAServer>();
        double bytes = BytesPerElement(*server, type);
        printf("resident memory per registered %s: %.0f bytes (%.2f KiB, budget 4 KiB)\n", name, bytes,
               bytes / 1024);
        fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}
} // namespace

int main()
{
    Measure(ELEMENT_VEHICLE, "vehicle");
    Measure(ELEMENT_PED, "ped");
    return 0;
}
