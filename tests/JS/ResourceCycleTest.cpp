#include "CJSScripting.h"
#include "ResourceFolder.h"

#include <CResourceMgr.h>

#include <Engine/Context.h>

#include <gtest/gtest.h>

#include <js/GCAPI.h>

using namespace Zenthic3D;

namespace
{
class CServerSideResourceMgr : public CResourceMgr
{
public:
    CServerSideResourceMgr() { SetServer(true); }
};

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
    Context context;
    ResourceFolder files;
    CServerSideResourceMgr manager;
    CJSScripting js(&manager.GetScripting());
    ASSERT_TRUE(js.DefineClasses());
    files.Write("resources/cycle/meta.xml",
                "<meta><script src=\"main.js\" type=\"server\" language=\"javascript\"/></meta>");
    files.Write("resources/cycle/main.js", BUSY_SCRIPT);
    testing::internal::CaptureStdout();
    manager.RefreshResources(false);
    CResource* resource = manager.FindResourceByName("cycle");
    ASSERT_NE(resource, nullptr);
    auto cycles = [&](int count)
    {
        for (int i = 0; i < count; ++i)
        {
            ASSERT_TRUE(resource->Start());
            ASSERT_TRUE(resource->Stop(false));
        }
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
    EXPECT_EQ(manager.GetTimerHandlers().GetTimerCount(), 0);
    manager.ClearAllResources();
}
