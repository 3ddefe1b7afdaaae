#include "LuaFixture.h"

#include <Engine/CNativeState.h>

#include <gmock/gmock.h>

using namespace Zenthic3D;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
// An object whose instances are counted, so a test sees when Lua lets go of one.
class CProbe : public CBaseObject
{
public:
    explicit CProbe(ReflectedClass* reflectedClass)
    {
        SetReflectedClass(reflectedClass);
        ++s_Live;
        s_pLast = this;
    }
    ~CProbe() override { --s_Live; }

    static int s_Live;
    static CProbe* s_pLast;
};

int CProbe::s_Live = 0;
CProbe* CProbe::s_pLast = nullptr;

bool ConstructProbe(CNativeState* state, int, void* userData)
{
    auto* probe = new CProbe(static_cast<ReflectedClass*>(userData));
    state->m_RVal.AddObject(probe);
    probe->Release();
    return true;
}

bool Ping(CNativeState* state, int, void*)
{
    CBaseObject* probe;
    if (!state->GetThis(nullptr, probe))
        return false;
    state->m_RVal.AddString("pong");
    return true;
}

// Adds a counted "Probe" class and a derived "SubProbe" to the registry.
class LuaClasses : public LuaFixture
{
protected:
    LuaClasses()
    {
        ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
        ReflectedClass* probe = global.NewClass("Probe");
        probe->RegisterConstructor("t", ConstructProbe, probe);
        probe->RegisterFunction("ping", "t", Ping);
        ReflectedClass* subProbe = global.NewClass("SubProbe", probe);
        subProbe->RegisterConstructor("t", ConstructProbe, subProbe);
        EXPECT_TRUE(m_Lua.DefineClasses());
        m_pEnvironment = NewEnvironment();
        CProbe::s_Live = 0;
    }
};

TEST_F(LuaClasses, CallingAClassTableConstructsAnInstanceWithProperties)
{
    ASSERT_TRUE(Run(R"(
        local v = Vec3(1, 2, 3)
        record(v.x, v.y, v.z, Vec3.__name, tostring(v))
        v.x = 7
        record(v.x, v.nothing == nil, rawequal(getmetatable(v), Vec3))
    )"));
    ASSERT_EQ(m_Records.size(), 2u);
    EXPECT_THAT(m_Records[0], ElementsAre("d:1", "d:2", "d:3", "s:Vec3", "s:X: 1.000 Y: 2.000 Z: 3.000"));
    EXPECT_THAT(m_Records[1], ElementsAre("d:7", "b:true", "b:true"));
}

TEST_F(LuaClasses, AssigningAMissingOrReadOnlyPropertyRaises)
{
    ASSERT_TRUE(Run(R"(
        local v = Vec3(3, 4, 0)
        record(pcall(function() v.w = 1 end))
        record(pcall(function() v.length = 2 end))
        record(v.length)
    )"));
    ASSERT_EQ(m_Records.size(), 3u);
    EXPECT_EQ(m_Records[0][0], "b:false");
    EXPECT_THAT(m_Records[0][1], HasSubstr("property 'w' not found"));
    EXPECT_EQ(m_Records[1][0], "b:false");
    EXPECT_THAT(m_Records[1][1], HasSubstr("property 'length' readonly"));
    EXPECT_THAT(m_Records[2], ElementsAre("d:5"));
}

TEST_F(LuaClasses, DerivedClassesInheritMethodsAndAnswerIsA)
{
    ASSERT_TRUE(Run(R"(
        local sub = SubProbe()
        record(sub:ping(), sub:is_a(SubProbe), sub:is_a(Probe), sub:is_a(Vec3),
               rawequal(SubProbe._base, Probe))
        record(Probe():is_a(SubProbe))
        addEvent('probe')
        addEventHandler('probe', function(e) record(e:is_a(Event), e:is_a(CancellableEvent)) end)
        triggerEvent('probe')
    )"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:pong", "b:true", "b:true", "b:false", "b:true"),
                                       ElementsAre("b:false"), ElementsAre("b:true", "b:true")));
}

// Every way a script reaches a class (the name, an instance's metatable, _base of a class or an
// instance) gives a proxy of its own environment; the class tables every resource shares stay out of
// reach even of rawset.
TEST_F(LuaClasses, NoPathLeadsAScriptToTheSharedClassTables)
{
    CLuaScriptEnvironment* other = NewEnvironment();
    ASSERT_TRUE(Run(R"(
        local sub = SubProbe()
        record(rawequal(getmetatable(sub), SubProbe), rawequal(sub._base, Probe), rawequal(getmetatable(Probe()), Probe))
        for _, class in ipairs({SubProbe._base, sub._base, getmetatable(sub), SubProbe.__index(nil, '_base')}) do
            rawset(class, 'ping', 'gone')
        end
    )"));
    ASSERT_TRUE(
        Run("record(SubProbe():ping(), Probe():ping(), type(Probe.ping), SubProbe():is_a(Probe))", other));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("b:true", "b:true", "b:true"),
                                       ElementsAre("s:pong", "s:pong", "s:function", "b:true")));
}

TEST_F(LuaClasses, TheSameObjectIsTheSameUserdataWhileItLives)
{
    ASSERT_TRUE(Run(R"(
        local timer = setTimeout(function() end, 1000)
        record(rawequal(echo(timer), timer))
        local first
        addEvent('same')
        addEventHandler('same', function(e) first = e end)
        addEventHandler('same', function(e) record(rawequal(first, e)) end)
        triggerEvent('same')
        -- Vectors travel as values: a new instance each time.
        local v = Vec3()
        record(rawequal(echo(v), v))
    )"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("b:true"), ElementsAre("b:true"), ElementsAre("b:false")));
}

TEST_F(LuaClasses, AnInstanceKeepsItsObjectAliveUntilCollected)
{
    ASSERT_TRUE(Run(R"(
        kept = Probe()
        do local dropped = Probe() end
        collectgarbage()
        collectgarbage()
    )"));
    EXPECT_EQ(CProbe::s_Live, 1);
    ASSERT_TRUE(Run("kept = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(CProbe::s_Live, 0);
}

TEST_F(LuaClasses, AnObjectDestroyedNativelyLeavesAHarmlessUserdata)
{
    ASSERT_TRUE(Run("probe = Probe()"));
    CProbe::s_pLast->Obliterate();
    ASSERT_TRUE(Run(R"(
        record(pcall(probe.ping, probe))
        record(echo(probe))
        probe = nil
        collectgarbage()
    )"));
    ASSERT_EQ(m_Records.size(), 2u);
    EXPECT_EQ(m_Records[0][0], "b:false");
    EXPECT_THAT(m_Records[0][1], HasSubstr("'this' is null"));
    EXPECT_THAT(m_Records[1], ElementsAre("nil"));
    EXPECT_EQ(CProbe::s_Live, 0);
}

TEST_F(LuaClasses, TheFinaliserRefusesOtherValues)
{
    ASSERT_TRUE(Run(R"(
        record(pcall(Vec3.__gc, 5))
        record(pcall(Vec3.__gc, Probe()))
        local v = Vec3(1, 2, 3)
        v:__gc()
        record(pcall(function() return v.x end))
    )"));
    ASSERT_EQ(m_Records.size(), 3u);
    EXPECT_THAT(m_Records[0][1], HasSubstr("Vec3 expected, got number"));
    EXPECT_THAT(m_Records[1][1], HasSubstr("Vec3 expected, got userdata"));
    // Finalised by hand: the instance no longer reaches its object, and collecting it later is harmless.
    EXPECT_EQ(m_Records[2][0], "b:false");
    EXPECT_THAT(m_Records[2][1], HasSubstr("'this' is null"));
}
} // namespace
