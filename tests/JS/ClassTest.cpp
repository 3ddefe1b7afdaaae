// Classes in JavaScript: new-only constructors, sealed wrappers and prototypes, script subclasses,
// the interface check on `this`, vector index aliases and wrapper identity.
#include "JSHarness.h"

#include <Engine/CArgumentValue.h>
#include <Engine/CNativeState.h>
#include <Engine/CObjectValue.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Engine/Weak.h>

namespace Zenthic3D
{
namespace
{
class ClassTest : public JSHarness
{
protected:
    // The message of the error the script caught, recorded as its only value.
    std::string CaughtMessage(const std::string& statement)
    {
        if (!Run("try { " + statement + " record('no error'); } catch (e) { record(e.message); }"))
            return "script failed";
        return Recorded()[0]->ToString();
    }
};

TEST_F(ClassTest, ConstructorErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Vec3(1, 2, 3);", "Constructor Vec3 requires 'new'"},
        {"new Event();", "Illegal constructor."},
        {"new Vec3('x');", "Expected number for argument 1"},
    };
    for (const auto& [statement, message] : cases)
        EXPECT_EQ(CaughtMessage(statement), message) << statement;
}

TEST_F(ClassTest, VectorComponentsAndIndicesAreTheSame)
{
    EXPECT_TRUE(
        Run("var v = new Vec3(1, 2, 3); v[1] = 7; v.z = 9;"
            "record(v[0], v.x, v.y, v[2], v instanceof Vec3, new Vec2(4, 5)[1], v.length === undefined);"));
    const CArgumentArray& values = Recorded();
    float components[4];
    for (int index = 0; index < 4; ++index)
        values[index]->ToNumber(components[index]);
    EXPECT_EQ(components[0], 1.0f);
    EXPECT_EQ(components[1], 1.0f);
    EXPECT_EQ(components[2], 7.0f);
    EXPECT_EQ(components[3], 9.0f);
    EXPECT_TRUE(values[4]->ToBoolean());
    float y = 0;
    EXPECT_TRUE(values[5]->ToNumber(y) && y == 5.0f);
}

TEST_F(ClassTest, VectorObjectsReachNativesAsVectorValues)
{
    EXPECT_TRUE(
        Run("record(new Vec3(1, 2, 3), new Vec2(1, 2), new Vec3(1, 2, 3).crossProduct(new Vec3(0, 0, 1)));"));
    const CArgumentArray& values = Recorded();
    CVector3D vector;
    ASSERT_TRUE(values[0]->IsVector3D());
    values[0]->ToVector3D(vector);
    EXPECT_EQ(vector.z, 3.0f);
    EXPECT_TRUE(values[1]->IsVector2D());
    EXPECT_TRUE(values[2]->IsVector3D()) << "a vector result arrives in the script as a Vec3 object";
}

TEST_F(ClassTest, WrappersAndNativePrototypesAreSealed)
{
    const char* expected = "can't define property \"extra\": Object is not extensible";
    EXPECT_EQ(CaughtMessage("new Vec3().extra = 1;"), expected);
    EXPECT_EQ(CaughtMessage("Vec3.prototype.extra = function () {};"), expected);
    EXPECT_EQ(CaughtMessage("Object.defineProperty(new Vec2(), 'extra', { value: 1 });"), expected);
    EXPECT_EQ(CaughtMessage("var v = new Vec3(); v.x = 4; if (v.x !== 4) throw new Error('setter');"),
              "no error");
}

TEST_F(ClassTest, ScriptSubclassesOfNativeClassesTakeProperties)
{
    EXPECT_TRUE(Run("class Point extends Vec3 {"
                    "  constructor(x, y, z) { super(x, y, z); this.label = 'p'; }"
                    "  sum() { return this.x + this.y + this.z; }"
                    "}"
                    "var p = new Point(1, 2, 3); p.more = true;"
                    "record(p.sum(), p.label, p.more, p instanceof Vec3, p instanceof Point, p);"));
    const CArgumentArray& values = Recorded();
    double sum = 0;
    EXPECT_TRUE(values[0]->ToNumber(sum) && sum == 6);
    EXPECT_STREQ(values[1]->ToString(), "p");
    EXPECT_TRUE(values[2]->ToBoolean());
    EXPECT_TRUE(values[3]->ToBoolean());
    EXPECT_TRUE(values[4]->ToBoolean());
    EXPECT_TRUE(values[5]->IsVector3D());
}

TEST_F(ClassTest, MethodsRefuseForeignThis)
{
    const char* expected =
        "'crossProduct' called on an object that does not implement interface Referenceable.";
    const char* statements[] = {
        "Vec3.prototype.crossProduct.call({}, new Vec3());",
        "Vec3.prototype.crossProduct(new Vec3());",
        "Vec3.prototype.crossProduct.call(Object.create(Vec3.prototype), new Vec3());",
        "Vec3.prototype.crossProduct.call(5, new Vec3());",
    };
    for (const char* statement : statements)
        EXPECT_EQ(CaughtMessage(statement), expected) << statement;
    EXPECT_EQ(CaughtMessage("Object.getOwnPropertyDescriptor(Vec3.prototype, 'x').get.call({});"),
              "'get x' called on an object that does not implement interface Referenceable.");
    EXPECT_EQ(CaughtMessage("Vec3.prototype.crossProduct.call(new Vec2(), new Vec3());"),
              "Vec3 expected for 'this'");
}

TEST_F(ClassTest, ClassesRegisteredLaterAreDefinedOnRequest)
{
    ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
    ReflectedClass* late = global.AddNamespace("later")->NewClass("LateVector", global.m_pVec3Class);
    late->RegisterConstructor(
        "t",
        [](CNativeState* state, int, void* userData)
        {
            auto* object =
                new CObjectValue<CVector3D>(static_cast<ReflectedClass*>(userData), CVector3D(1, 2, 3));
            state->m_RVal.AddObject(object);
            object->Release();
            return true;
        },
        late);
    ASSERT_TRUE(m_JS.DefineClasses());
    m_pEnvironment->Destroy();
    m_pEnvironment = static_cast<CJSScriptEnvironment*>(m_JS.CreateEnvironment("later"));
    EXPECT_TRUE(
        Run("var made = new later.LateVector(); record(made instanceof Vec3, made.y, typeof LateVector);"));
    EXPECT_TRUE(Recorded()[0]->ToBoolean());
    float y = 0;
    EXPECT_TRUE(Recorded()[1]->ToNumber(y) && y == 2.0f) << "inherited accessors work on the subclass";
    EXPECT_STREQ(Recorded()[2]->ToString(), "undefined");
}

TEST_F(ClassTest, ConstructorOfAClassTheRegistryDroppedIsIllegal)
{
    EXPECT_TRUE(Run("var Kept = Vec2; var before = new Vec2(1, 2);"));
    m_ResourceMgr.GetScripting().m_Global.m_pVec2Class->ClearUserData();
    EXPECT_EQ(CaughtMessage("new Kept(1, 2);"), "Illegal constructor.");
    EXPECT_TRUE(Run("collectGarbage(); record(before.y);"));
    float y = 0;
    EXPECT_TRUE(Recorded()[0]->ToNumber(y) && y == 2.0f);
}

class WrapperLifetimeTest : public ClassTest
{
protected:
    WrapperLifetimeTest()
    {
        m_pObject = new CObjectValue<CVector3D>(m_ResourceMgr.GetScripting().m_Global.m_pVec3Class,
                                                CVector3D(1, 2, 3));
        m_Watch = m_pObject;
        SetGiven([this] { return m_pObject->CreateArgument(); });
    }
    ~WrapperLifetimeTest() override
    {
        if (m_Watch && m_Watch->GetRefCount() > 0)
            m_pObject->Release();
    }

    CObjectValue<CVector3D>* m_pObject;
    Weak<CBaseObject> m_Watch;
};

TEST_F(WrapperLifetimeTest, SameNativeObjectIsTheSameWrapper)
{
    EXPECT_TRUE(Run("var first = give(); collectGarbage(); record(first === give(), give().z);"));
    EXPECT_TRUE(Recorded()[0]->ToBoolean());
    EXPECT_TRUE(Run("record(first === give());"));
    EXPECT_TRUE(Recorded()[0]->ToBoolean()) << "the wrapper is rooted while the object is counted";
}

TEST_F(WrapperLifetimeTest, ScriptKeepsAnUncountedObjectUntilItDropsTheWrapper)
{
    EXPECT_TRUE(Run("var kept = give();"));
    m_pObject->Release();
    m_JS.CollectGarbage();
    ASSERT_TRUE(m_Watch) << "the wrapper still reaches the object";
    EXPECT_TRUE(Run("record(kept.y); kept = null; collectGarbage();"));
    float y = 0;
    EXPECT_TRUE(Recorded()[0]->ToNumber(y) && y == 2.0f);
    EXPECT_FALSE(m_Watch) << "collecting the wrapper destroys the object nothing else counts";
}

TEST_F(WrapperLifetimeTest, ObjectCountedAgainGetsANewWrapperOnceTheOldOneIsCollected)
{
    EXPECT_TRUE(Run("var old = give(); old.x = 11;"));
    // The count drops to zero (the wrapper is no longer rooted) and rises again.
    m_pObject->Release();
    m_pObject->AddRef();
    EXPECT_TRUE(Run("old = null; collectGarbage();"));
    ASSERT_TRUE(m_Watch) << "a counted object survives its wrapper";
    EXPECT_EQ(m_pObject->GetJSScriptReference(), nullptr);
    EXPECT_TRUE(Run("var fresh = give(); collectGarbage(); record(fresh.x, fresh === give());"));
    float x = 0;
    EXPECT_TRUE(Recorded()[0]->ToNumber(x) && x == 11.0f);
    EXPECT_TRUE(Recorded()[1]->ToBoolean());
}

TEST_F(WrapperLifetimeTest, WrapperOfADestroyedObjectIsAnEmptyShell)
{
    EXPECT_TRUE(Run("var shell = give();"));
    m_pObject->Obliterate();
    EXPECT_EQ(CaughtMessage("shell.crossProduct(new Vec3());"),
              "'crossProduct' called on an object that does not implement interface Referenceable.");
    EXPECT_TRUE(Run("record(shell);"));
    EXPECT_EQ(Recorded()[0]->GetType(), ARGUMENT_UNDEFINED);
}

TEST_F(WrapperLifetimeTest, ObjectsCreatedByScriptsLiveAsLongAsTheirWrappers)
{
    EXPECT_TRUE(Run("var made = []; for (var i = 0; i < 20000; ++i) { made.push(new Vec3(i, 0, 0)); }"
                    "collectGarbage();"
                    "record(made.length, made[made.length - 1].x);"));
    double length = 0, x = 0;
    EXPECT_TRUE(Recorded()[0]->ToNumber(length) && length == 20000);
    EXPECT_TRUE(Recorded()[1]->ToNumber(x) && x == 19999);
    EXPECT_TRUE(Run("made = null; for (var i = 0; i < 100000; ++i) { new Vec2(i, i).x; } collectGarbage();"
                    "record('done');"));
    EXPECT_STREQ(Recorded()[0]->ToString(), "done");
}
} // namespace
} // namespace Zenthic3D
