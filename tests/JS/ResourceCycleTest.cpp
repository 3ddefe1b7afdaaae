#include "ResourceCycle.h"
#include "CJSScripting.h"

#include <gtest/gtest.h>

#include <js/GCAPI.h>

using namespace Zenthic3D;

namespace
{
// A game mode that touches every service a resource can leave things behind in.
const char* const BUSY_SCRIPT = R"(
addEvent("OnCycle", 1);
addEventHandler("OnCycle", function (event, value) {});
addEventHandler("OnResourceStop", function (event, resource) {});
addCommandHandler("cycle", function (command, parameters) {});
setInterval(function () {}, 1000);
setTimeout(function (a, b) {}, 1000, "a", [1, 2, 3]);
bindKey(65, 2, function (event) {});
exportFunction("twice", function (x) { return x * 2; });
const points = [];
for (let i = 0; i < 50; ++i) points.push(new Vec3(i, i, i));
triggerEvent("OnCycle", null, points);
Promise.resolve(1).then(function (value) { return value + 1; });
const text = loadTextFile("meta.xml");
)";
} // namespace

TEST(JSResourceCycle, StartingAndStoppingAThousandTimesKeepsTheHeapBounded)
{
    ResourceCycle cycle;
    CJSScripting js(&cycle.GetManager().GetScripting());
    ASSERT_TRUE(js.DefineClasses());
    testing::internal::CaptureStdout();
    ASSERT_NE(cycle.Load("javascript", "main.js", BUSY_SCRIPT), nullptr);
    auto cycles = [&](int count)
    {
        ASSERT_TRUE(cycle.Run(count));
        js.CollectGarbage();
    };
    cycles(200);
    uint32_t early = JS_GetGCParameter(js.GetContext(), JSGC_BYTES);
    cycles(1000);
    uint32_t late = JS_GetGCParameter(js.GetContext(), JSGC_BYTES);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("Error"), std::string::npos) << log.substr(0, 2000);
    // Keeping what one round makes (fifty vectors, closures, realms) would grow the heap many times.
    EXPECT_LT(late, early + early / 2)
        << "heap bytes after warm-up " << early << ", after 1000 more " << late;
    EXPECT_EQ(cycle.GetManager().GetTimerHandlers().GetTimerCount(), 0);
}
