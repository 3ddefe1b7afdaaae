#include "ResourceCycle.h"
#include <SquirrelScripting/CSqScripting.h>

#include <gtest/gtest.h>

#include <fstream>
#include <malloc.h>
#include <unistd.h>

using namespace Zenthic3D;

namespace
{
long ResidentKilobytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Every byte the process has allocated and not freed: the Squirrel engine allocates through the C++
// heap, so what a round leaves behind shows here to the byte, unlike pages of resident memory.
long HeapKilobytes()
{
    struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// A game mode that touches every service a resource can leave things behind in.
const char* const BUSY_SCRIPT = R"sq(
addEvent("OnCycle", 1)
addEventHandler("OnCycle", function(event, value) {})
addEventHandler("OnResourceStop", function(event, resource, restarting) {})
addCommandHandler("cycle", function(command, parameters, client = null) {})
setInterval(function() {}, 1000)
setTimeout(function(a, b) {}, 1000, "a", [1, 2, 3])
bindKey(65, 2, function(event) {})
exportFunction("twice", function(x) { return x * 2 })
local points = []
for (local i = 1; i <= 50; i++) points.append(Vec3(i, i, i))
triggerEvent("OnCycle", null, points)
local text = loadTextFile("meta.xml")
local cycle = {points = points, handler = function() { return cycle }}
cycle.self <- cycle
::kept <- {text = text, timer = setTimeout(function() {}, 1000), export = reflection.createFunction(@() cycle)}
class Counter { count = 0; function bump() { return ++count } }
::counter <- Counter()
function numbers() { for (local i = 0; i < 3; i++) yield i }
foreach (n in numbers()) counter.bump()
local thread = newthread(function() { suspend(1); return 2 })
thread.call()
local matched = regexp("[a-z]+").search("abc def")
local bytes = blob(64)
compilestring("return 1")()
try { toColour("x") } catch (e) {}
)sq";
} // namespace

TEST(SqResourceCycle, StartingAndStoppingAThousandTimesKeepsMemoryFlat)
{
    ResourceCycle cycle;
    CSqScripting squirrel(&cycle.GetManager().GetScripting());
    ASSERT_TRUE(squirrel.DefineClasses());
    testing::internal::CaptureStdout();
    ASSERT_NE(cycle.Load("squirrel", "main.nut", BUSY_SCRIPT), nullptr);
    // Cycles through tables wait for a collection.
    auto settle = [&] { squirrel.CollectGarbage(); };
    // The first rounds fill the allocators' caches and the engine's string table.
    ASSERT_TRUE(cycle.Run(1000));
    settle();
    std::vector<long> heapKiB = cycle.MeasureWindows(4, 250, settle, HeapKilobytes);
    std::vector<long> residentKiB = cycle.MeasureWindows(4, 250, settle, ResidentKilobytes);
    ASSERT_EQ(heapKiB.size(), 5u);
    ASSERT_EQ(residentKiB.size(), 5u);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("sqvm:"), std::string::npos) << log.substr(0, 2000);
#ifndef __SANITIZE_ADDRESS__
    // The heap of a plain build holds still to the kilobyte here: keeping even one small object per round
    // (32 bytes, 250 rounds a window) raises every window; a table or vector growing once raises one.
    EXPECT_LE(ResourceCycle::CountRisesAbove(heapKiB, 8), 1)
        << "heap KiB per window: " << ResourceCycle::Describe(heapKiB);
    // The address sanitizer keeps freed memory in quarantine: only a plain build measures the process.
    EXPECT_LE(ResourceCycle::CountRisesAbove(residentKiB, 1024), 1)
        << "resident KiB per window: " << ResourceCycle::Describe(residentKiB);
#endif
    EXPECT_EQ(cycle.GetManager().GetTimerHandlers().GetTimerCount(), 0);
    EXPECT_EQ(cycle.GetManager().GetKeyBinds().GetBindCount(), 0u);
}
