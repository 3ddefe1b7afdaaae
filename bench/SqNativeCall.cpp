// Times the Squirrel binding's call path: toColour called from Squirrel through the binding against a
// bare native closure doing the same packing, registered directly in the same VM; and reading a
// Vec3's x against a plain table field. Prints the ratios measured in this run.
#include <SquirrelScripting/CSqScriptEnvironment.h>
#include <SquirrelScripting/CSqScripting.h>

#include <Scripting/CResourceMgr.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Strong.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Zenthic3D;

namespace
{
constexpr int32_t CALLS = 2000000;
constexpr int REPEATS = 5;

const char* const SCRIPT = R"sq(
function callNative(n) { local f = toColour, s = 0; for (local i = 1; i <= n; i++) s += f(i & 255, 2, 3); return s }
function callBare(n) { local f = bareToColour, s = 0; for (local i = 1; i <= n; i++) s += f(i & 255, 2, 3); return s }
function readVec3(n) { local v = Vec3(1, 2, 3), s = 0.0; for (local i = 1; i <= n; i++) s += v.x; return s }
function readTable(n) { local v = {x = 1.0}, s = 0.0; for (local i = 1; i <= n; i++) s += v.x; return s }
)sq";

// toColour's packing, as a plain native closure.
SQInteger BareToColour(HSQUIRRELVM vm)
{
    auto byte = [vm](SQInteger index)
    {
        SQInteger value = 0;
        sq_getinteger(vm, index, &value);
        return static_cast<uint32_t>(value) & 0xFF;
    };
    uint32_t alpha = sq_gettop(vm) > 4 ? byte(5) : 255;
    sq_pushinteger(vm, static_cast<int32_t>(alpha << 24 | byte(2) << 16 | byte(3) << 8 | byte(4)));
    return 1;
}

void AddBareFunction(CSqScripting& machine, CSqScriptEnvironment* environment)
{
    HSQUIRRELVM vm = machine.GetVM();
    environment->GetRootTable().Push(vm);
    sq_pushstring(vm, "bareToColour", -1);
    sq_newclosure(vm, BareToColour, 0);
    sq_newslot(vm, -3, SQFalse);
    sq_pop(vm, 1);
}

// The best time of one loop of the named script function over CALLS iterations.
double BestSeconds(CSqScripting& machine, CSqScriptEnvironment* environment, const char* function)
{
    HSQUIRRELVM vm = machine.GetVM();
    environment->GetRootTable().Push(vm);
    sq_pushstring(vm, function, -1);
    if (SQ_FAILED(sq_rawget(vm, -2)))
        exit(1);
    CSqStrongReference closure(machine.GetLink(), vm, -1);
    sq_pop(vm, 2);
    CArgumentArray arguments;
    arguments.AddNumber(CALLS);
    double best = 1e30;
    for (int repeat = 0; repeat < REPEATS; ++repeat)
    {
        CReturnValue result;
        auto start = std::chrono::steady_clock::now();
        if (!environment->Call(closure, arguments, &result))
            exit(1);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

double NanosecondsPerCall(double seconds)
{
    return seconds / static_cast<double>(CALLS) * 1e9;
}
} // namespace

int main()
{
    CResourceMgr resourceMgr;
    CSqScripting squirrel(&resourceMgr.GetScripting());
    if (!squirrel.DefineClasses())
        return 1;
    auto* environment = static_cast<CSqScriptEnvironment*>(squirrel.CreateEnvironment("bench"));
    AddBareFunction(squirrel, environment);
    std::string script = SCRIPT;
    Strong<CMemoryStream> stream(new CMemoryStream(script.data(), script.size()));
    if (!environment->DoFile(stream.Get(), "bench.nut"))
        return 1;

    double native = BestSeconds(squirrel, environment, "callNative");
    double bare = BestSeconds(squirrel, environment, "callBare");
    printf("toColour through the binding: %.1f ns, bare native closure: %.1f ns per call\n",
           NanosecondsPerCall(native), NanosecondsPerCall(bare));
    printf("ratio binding call / bare native closure: %.2f (budget 3)\n", native / bare);

    double vec3 = BestSeconds(squirrel, environment, "readVec3");
    double table = BestSeconds(squirrel, environment, "readTable");
    printf("Vec3 x: %.1f ns, table field: %.1f ns per read\n", NanosecondsPerCall(vec3),
           NanosecondsPerCall(table));
    printf("ratio Vec3 property / table field: %.2f\n", vec3 / table);
    environment->Destroy();
    return 0;
}
