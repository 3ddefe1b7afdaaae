// Native classes in Squirrel: construction, properties, methods, instance identity and lifetime, and
// what scripts cannot do with them.
#include "SqFixture.h"

#include <Engine/CNativeState.h>

#include <gmock/gmock.h>

using namespace Zenthic3D;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
// An object whose instances are counted, so a test sees when Squirrel lets go of one.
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

// Adds a counted "Probe" class, a derived "SubProbe" and a derived "Orphan" without a constructor of
// its own.
class SqClasses : public SqFixture
{
protected:
    SqClasses()
    {
        ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
        ReflectedClass* probe = global.NewClass("Probe");
        probe->RegisterConstructor("t", ConstructProbe, probe);
        probe->RegisterFunction("ping", "t", Ping);
        ReflectedClass* subProbe = global.NewClass("SubProbe", probe);
        subProbe->RegisterConstructor("t", ConstructProbe, subProbe);
        global.NewClass("Orphan", probe);
        EXPECT_TRUE(m_Squirrel.DefineClasses());
        m_pEnvironment = NewEnvironment();
        CProbe::s_Live = 0;
    }

    // Runs `body` in a try block and records the error message it throws, or "no error".
    void RecordError(const std::string& body)
    {
        ASSERT_TRUE(Run("try { " + body + "; record(\"no error\") } catch (e) { record(e) }")) << body;
    }
};

TEST_F(SqClasses, CallingAClassConstructsAnInstanceWithProperties)
{
    ASSERT_TRUE(Run(R"sq(
        local v = Vec3(1, 2, 3)
        record(v.x, v.y, v.z, typeof v, v.tostring(), "" + v)
        v.x = 7
        record(v.x, v.length > 7, v instanceof Vec3, v instanceof Matrix4x4)
        record(Vec3(3, 4, 0).distance(Vec3(0, 0, 0)))
    )sq"));
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("f:1", "f:2", "f:3", "s:Vec3", "s:X: 1.000 Y: 2.000 Z: 3.000",
                                        "s:X: 1.000 Y: 2.000 Z: 3.000"),
                            ElementsAre("f:7", "b:true", "b:true", "b:false"), ElementsAre("f:5")));
}

TEST_F(SqClasses, MissingAndReadOnlyPropertiesAreMissingIndexes)
{
    RecordError("Vec3(1, 2, 3).nothing");
    RecordError("Vec3(1, 2, 3).nothing = 1");
    RecordError("Vec3(3, 4, 0).length = 1");
    RecordError("Vec3(1, 2, 3).w <- 1");
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("s:the index 'nothing' does not exist"),
                            ElementsAre("s:the index 'nothing' does not exist"),
                            ElementsAre("s:the index 'length' does not exist"),
                            ElementsAre("s:class instances do not support the new slot operator")));
}

TEST_F(SqClasses, NativeClassesCannotBeInheritedAndCloneOnlyWithACloneEntry)
{
    RecordError("class Mine extends Vec3 {}");
    RecordError("clone Matrix4x4()");
    ASSERT_TRUE(Run(R"sq(
        local v = Vec3(1, 2, 3)
        local copy = clone v
        copy.x = 9
        record(typeof copy, copy == v, v.x, copy.x, copy.y)
    )sq"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:this class cannot be inherited"),
                                       ElementsAre("s:instances of this class cannot be cloned"),
                                       ElementsAre("s:Vec3", "b:false", "f:1", "f:9", "f:2")));
}

TEST_F(SqClasses, DerivedClassesInheritMethods)
{
    ASSERT_TRUE(Run(R"sq(
        local sub = SubProbe()
        record(sub.ping(), typeof sub, sub instanceof SubProbe, sub instanceof Probe, Probe() instanceof SubProbe)
        addEvent("probe", 0)
        addEventHandler("probe", function(e) { record(e instanceof Event, e instanceof CancellableEvent) })
        triggerEvent("probe")
    )sq"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:pong", "s:SubProbe", "b:true", "b:true", "b:false"),
                                       ElementsAre("b:true", "b:true")));
}

TEST_F(SqClasses, TheSameObjectIsTheSameInstanceWhileItLives)
{
    ASSERT_TRUE(Run(R"sq(
        local timer = setTimeout(function() {}, 1000)
        record(echo(timer) == timer)
        local first = null
        addEvent("same", 0)
        addEventHandler("same", function(e) { first = e })
        addEventHandler("same", function(e) { record(first == e) })
        triggerEvent("same")
        // Vectors travel as values: a new instance each time.
        local v = Vec3()
        record(echo(v) == v, echo(v).x == v.x)
    )sq"));
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("b:true"), ElementsAre("b:true"), ElementsAre("b:false", "b:true")));
}

TEST_F(SqClasses, AnInstanceKeepsItsObjectAliveUntilItGoes)
{
    ASSERT_TRUE(Run(R"sq(
        ::kept <- Probe()
        local dropped = Probe()
        dropped = null
        // A cycle through a table goes with the collection.
        local cycle = {probe = Probe()}
        cycle.self <- cycle
    )sq"));
    EXPECT_EQ(CProbe::s_Live, 2);
    m_Squirrel.CollectGarbage();
    EXPECT_EQ(CProbe::s_Live, 1);
    ASSERT_TRUE(Run("::kept = null"));
    EXPECT_EQ(CProbe::s_Live, 0);
}

TEST_F(SqClasses, AnObjectDestroyedNativelyLeavesAHarmlessInstance)
{
    ASSERT_TRUE(Run("::probe <- Probe()"));
    CProbe::s_pLast->Obliterate();
    RecordError("::probe.ping()");
    ASSERT_TRUE(Run("record(echo(::probe), typeof ::probe); ::probe = null; collectgarbage()"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:'this' is null"), ElementsAre("nil", "s:Probe")));
    EXPECT_EQ(CProbe::s_Live, 0);
}

// Natives taken out of their classes and called on anything else, constructors called again, and
// instances made without a constructor: each ends in an error, never in a wrong object.
TEST_F(SqClasses, EntriesCalledOnTheWrongValuesFailCleanly)
{
    const char* misuses[] = {
        "Vec3.normalise.call(blob(4))",
        "Vec3.normalise.call(Matrix4x4())",
        "Vec3.normalise.call(null)",
        "local f = Vec3(1, 2, 3).normalise; f()",
        "Vec3.constructor.call(blob(4), 1, 2, 3)",
        "Vec3.constructor.call(Matrix4x4(), 1, 2, 3)",
        "Vec3.constructor.call(Vec3.instance(), 1, 2, 3); Vec3.constructor.call(Vec3(), 1, 2, 3)",
        "Vec3(1, 2, 3).constructor(4, 5, 6)",
        "Vec3._cloned.call(Vec3(1, 2, 3), Vec3(4, 5, 6))",
        "Vec3._cloned.call(Vec3.instance(), blob(4))",
        "Vec3._get.call(blob(4), \"x\")",
        "Vec3._set.call(Vec3.instance(), \"x\", 1)",
        "Vec3.instance().x",
        "Orphan()",
        "Probe.ping.call(stdout)",
    };
    for (const char* misuse : misuses)
    {
        SCOPED_TRACE(misuse);
        m_Records.clear();
        RecordError(misuse);
        ASSERT_EQ(m_Records.size(), 1u);
        EXPECT_THAT(m_Records[0], Not(ElementsAre("s:no error")));
    }
    // The instance the first constructor call made stand for an object keeps it.
    m_Records.clear();
    ASSERT_TRUE(Run("local v = Vec3.instance(); v.constructor(1, 2, 3); record(v.x, typeof v)"));
    EXPECT_THAT(OnlyRecord(), ElementsAre("f:1", "s:Vec3"));
    ASSERT_TRUE(Run("record(Vec3(1, 2, 3).x)"));
}

// The classes are the same objects in every resource: nothing one resource does changes them for
// another.
TEST_F(SqClasses, NoResourceChangesASharedClass)
{
    CSqScriptEnvironment* other = NewEnvironment("other");
    const char* changes[] = {
        "Vec3.normalise = function() { return \"changed\" }",
        "Vec3.normalise <- function() { return \"changed\" }",
        "Vec3.added <- function() { return \"changed\" }",
        "Vec3.rawset(\"normalise\", function() { return \"changed\" })",
        "Vec3.newmember(\"normalise\", function() { return \"changed\" })",
        "Vec3.setattributes(null, {changed = true})",
        "Vec3(1, 2, 3).normalise = function() { return \"changed\" }",
        "Vec3(1, 2, 3).rawset(\"normalise\", function() { return \"changed\" })",
        "Vec3(1, 2, 3).getclass()._get = function(key) { return \"changed\" }",
        "blob.len = function() { return \"changed\" }",
        "regexp.match <- function(text) { return \"changed\" }",
        "stdout.getclass().flush = function() { return \"changed\" }",
    };
    for (const char* change : changes)
    {
        SCOPED_TRACE(change);
        m_Records.clear();
        RecordError(change);
        ASSERT_EQ(m_Records.size(), 1u);
        EXPECT_THAT(m_Records[0], Not(ElementsAre("s:no error")));
    }
    m_Records.clear();
    ASSERT_TRUE(Run(R"sq(
        local v = Vec3(3, 4, 0)
        v.normalise()
        record(v.x, Vec3(1, 2, 3).x, "added" in Vec3, Vec3.getattributes(null), blob(2).len(),
               regexp("a").match("a"))
    )sq",
                    other));
    EXPECT_THAT(OnlyRecord(), ElementsAre("f:0.6", "f:1", "b:false", "nil", "i:2", "b:true"));
}
} // namespace
