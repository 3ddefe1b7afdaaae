#include "ResourceCycle.h"
#include <LuaScripting/CLuaScripting.h>

#include <gtest/gtest.h>

#include <fstream>
#include <lua.hpp>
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

// A game mode that touches every service a resource can leave things behind in.
const char* const BUSY_SCRIPT = R"(
addEvent("OnCycle", 1)
addEventHandler("OnCycle", function(event, value) end)
addEventHandler("OnResourceStop", function(event, resource) end)
addCommandHandler("cycle", function(command, parameters) end)
setInterval(function() end, 1000)
setTimeout(function(a, b) end, 1000, "a", {1, 2, 3})
bindKey(65, 2, function(event) end)
exportFunction("twice", function(x) return x * 2 end)
local points = {}
for i = 1, 50 do points[i] = Vec3(i, i, i) end
triggerEvent("OnCycle", nil, points)
local text = loadTextFile("meta.xml")
)";
} // namespace

TEST(LuaResourceCycle, StartingAndStoppingAThousandTimesKeepsMemoryFlat)
{
    ResourceCycle cycle;
    CLuaScripting lua(&cycle.GetManager().GetScripting());
    ASSERT_TRUE(lua.DefineClasses());
    testing::internal::CaptureStdout();
    ASSERT_NE(cycle.Load("lua", "main.lua", BUSY_SCRIPT), nullptr);
    // Finalised userdata are freed by the collection after the one that finalised them.
    auto settle = [&]
    {
        lua.CollectGarbage();
        lua.CollectGarbage();
    };
    // The first rounds fill the allocators' caches and the Lua string table.
    ASSERT_TRUE(cycle.Run(1000));
    settle();
    std::vector<long> luaKiB =
        cycle.MeasureWindows(4, 250, settle, [&] { return long(lua_gc(lua.GetState(), LUA_GCCOUNT, 0)); });
    std::vector<long> residentKiB = cycle.MeasureWindows(4, 250, settle, ResidentKilobytes);
    ASSERT_EQ(luaKiB.size(), 5u);
    ASSERT_EQ(residentKiB.size(), 5u);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("SCRIPT ERROR"), std::string::npos) << log.substr(0, 2000);
    // Keeping what one round makes (closures, tables, fifty vectors) would raise every window many
    // times over; a table resizing (steps of up to 64 KiB) or an allocator's one-time step raises one.
    EXPECT_LE(ResourceCycle::CountRisesAbove(luaKiB, 128), 1)
        << "Lua heap KiB per window: " << ResourceCycle::Describe(luaKiB);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer keeps freed memory in quarantine: only a plain build measures the process.
    EXPECT_LE(ResourceCycle::CountRisesAbove(residentKiB, 1024), 1)
        << "resident KiB per window: " << ResourceCycle::Describe(residentKiB);
#endif
    EXPECT_EQ(cycle.GetManager().GetTimerHandlers().GetTimerCount(), 0);
    EXPECT_EQ(cycle.GetManager().GetKeyBinds().GetBindCount(), 0u);
}
