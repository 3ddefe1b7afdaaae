// Times the registered toColour called from JavaScript through the binding (argument conversion,
// native call frame, result conversion) against a bare engine native doing the same packing, defined
// straight on the global object. Prints both per-call times and their ratio measured in this run.
#include <JSScripting/CJSScriptEnvironment.h>
#include <JSScripting/CJSScripting.h>
#include <Scripting/CResourceMgr.h>

#include <Engine/CMemoryStream.h>

#include <js/Conversions.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using namespace Zenthic3D;

namespace
{
constexpr int CALLS = 2000000;
constexpr int REPEATS = 5;

// toColour's packing with the engine's own conversions: red, green, blue and an optional alpha.
bool BareColour(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    uint32_t channels[4] = {0, 0, 0, 255};
    for (unsigned index = 0; index < std::min(argumentCount, 4u); ++index)
    {
        if (!JS::ToUint32(context, arguments[index], &channels[index]))
            return false;
    }
    uint32_t colour = (channels[3] & 0xFF) << 24 | (channels[0] & 0xFF) << 16 | (channels[1] & 0xFF) << 8 |
                      (channels[2] & 0xFF);
    arguments.rval().setInt32(static_cast<int32_t>(colour));
    return true;
}

double BestSeconds(CScriptEnvironment* environment, const char* function)
{
    std::string script = "var total = 0; for (var i = 0; i < " + std::to_string(CALLS) +
                         "; ++i) total += " + function + "(i & 255, (i >> 8) & 255, 3);";
    double best = 1e30;
    for (int repeat = 0; repeat < REPEATS; ++repeat)
    {
        Strong<CMemoryStream> stream(new CMemoryStream(script.data(), script.size()));
        auto start = std::chrono::steady_clock::now();
        if (!environment->DoFile(stream.Get(), "bench.js"))
        {
            fprintf(stderr, "the %s loop failed\n", function);
            exit(1);
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}
} // namespace

int main()
{
    CResourceMgr resourceMgr;
    CJSScripting machine(&resourceMgr.GetScripting());
    machine.DefineClasses();
    auto* environment = static_cast<CJSScriptEnvironment*>(machine.CreateEnvironment("bench"));
    if (!environment)
        return 1;
    {
        JSContext* context = machine.GetContext();
        JS::RootedObject global(context, environment->GetGlobal());
        JSAutoRealm enter(context, global);
        if (!JS_DefineFunction(context, global, "bareColour", BareColour, 3, 0))
            return 1;
    }
    double bound = BestSeconds(environment, "toColour");
    double bare = BestSeconds(environment, "bareColour");
    printf("toColour through the binding: %.1f ns per call\n", bound / CALLS * 1e9);
    printf("bare engine native:           %.1f ns per call\n", bare / CALLS * 1e9);
    printf("ratio: %.2f (budget 3)\n", bound / bare);
    environment->Destroy();
    return 0;
}
