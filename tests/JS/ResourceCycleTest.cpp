#include "ResourceCycle.h"
#include <JSScripting/CJSScripting.h>

#include <gtest/gtest.h>

#include <algorithm>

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
    auto settle = [&] { js.CollectGarbage(); };
    ASSERT_TRUE(cycle.Run(200));
    settle();
    std::vector<long> bytes = cycle.MeasureWindows(
        4, 250, settle, [&] { return long(JS_GetGCParameter(js.GetContext(), JSGC_BYTES)); });
    ASSERT_EQ(bytes.size(), 5u);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("Error"), std::string::npos) << log.substr(0, 2000);
    // The collector's heap swings by megabytes either way between windows; keeping what one round
    // makes (fifty vectors, closures, a realm) would raise its floor window after window. So the
    // lower of the last two levels is judged against the level after warm-up.
    EXPECT_LT(std::min(bytes[3], bytes[4]), bytes[0] + bytes[0] / 2)
        << "heap bytes after warm-up and after each window of 250 rounds: " << ResourceCycle::Describe(bytes);
    EXPECT_EQ(cycle.GetManager().GetTimerHandlers().GetTimerCount(), 0);
}
