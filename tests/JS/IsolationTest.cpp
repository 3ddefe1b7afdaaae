// What one resource does to the objects every resource shares (native constructors, prototypes and
// their functions, the objects of the realm they live in, wrappers of shared native objects) is seen
// by no other resource: the attacks run in one environment, the checks in another of the same machine.
#include "JSHarness.h"

#include <Engine/CObjectValue.h>
#include <Engine/Mathematics/CVector3D.h>

namespace Zenthic3D
{
namespace
{
// The shared realm's own Object, reached the way any script can: through a native prototype's chain.
const char* const SHARED_OBJECT =
    "var SharedObject ="
    " Object.getPrototypeOf(Object.getPrototypeOf(Vec3.prototype)).constructor;";

class IsolationTest : public JSHarness
{
protected:
    IsolationTest()
    {
        m_pOther = m_JS.CreateEnvironment("other");
        m_pShared = new CObjectValue<CVector3D>(m_ResourceMgr.GetScripting().m_Global.m_pVec3Class,
                                                CVector3D(1, 2, 3));
        SetGiven([this] { return m_pShared->CreateArgument(); });
    }
    ~IsolationTest() override
    {
        if (m_pOther)
            m_pOther->Destroy();
        m_pShared->Release();
    }

    // The check as seen from the other environment: "true", "false" or what went wrong.
    std::string CheckInOther(const std::string& check)
    {
        if (!RunScript(m_pOther, std::string(SHARED_OBJECT) + "record(!!(" + check + "));"))
            return "check failed: " + testing::PrintToString(m_Lines);
        return Recorded()[0]->ToBoolean() ? "true" : "false";
    }

    CScriptEnvironment* m_pOther = nullptr;
    CObjectValue<CVector3D>* m_pShared;
};

struct Attack
{
    const char* m_Attack;
    // True in the other environment before the attack and after it.
    const char* m_Check;
};

void PrintTo(const Attack& attack, std::ostream* stream)
{
    *stream << attack.m_Attack;
}

const Attack ATTACKS[] = {
    {"delete Vec3.prototype.distance;", "typeof new Vec3().distance === 'function'"},
    {"Object.defineProperty(Vec3.prototype, 'x', { get() { return 99; } });", "new Vec3(5, 6, 7).x === 5"},
    {"Object.defineProperty(Vec3.prototype, 'x', { value: 1 });", "new Vec3(5, 6, 7).x === 5"},
    {"delete Vec3.prototype.x;", "new Vec3(5, 6, 7).x === 5"},
    {"Vec3.prototype.distance = function () { return -1; };",
     "new Vec3(0, 0, 0).distance(new Vec3(3, 4, 0)) === 5"},
    {"Vec3.extra = 5;", "!('extra' in Vec3)"},
    {"Vec3.prototype.distance.extra = 1;", "!('extra' in Vec3.prototype.distance)"},
    {"Object.getOwnPropertyDescriptor(Vec3.prototype, 'x').get.call = null;",
     "typeof Object.getOwnPropertyDescriptor(Vec3.prototype, 'x').get.call === 'function'"},
    {"Vec3.prototype.constructor = Vec2;", "new Vec3().constructor === Vec3"},
    {"Object.setPrototypeOf(Vec3.prototype, Vec2.prototype);", "!(new Vec3() instanceof Vec2)"},
    {"Object.setPrototypeOf(Vec3, null);", "Object.getPrototypeOf(Vec3) !== null"},
    {"SharedObject.prototype.polluted = 1;", "new Vec3().polluted === undefined"},
    {"SharedObject.prototype.toString = function () { return 'hijacked'; };",
     "String(new Vec3()) === '[object Object]'"},
    {"SharedObject.keys = null;", "typeof SharedObject.keys === 'function'"},
    {"Object.getPrototypeOf(Vec3).apply = null;", "typeof Vec3.prototype.distance.apply === 'function'"},
    {"Object.getPrototypeOf(SharedObject.keys({})[Symbol.iterator]()).next = null;",
     "SharedObject.keys({ a: 1 })[Symbol.iterator]().next().value === 'a'"},
    {"try { Vec3(); } catch (e) { Object.getPrototypeOf(e).polluted = 1; }",
     "(function () { try { Vec3(); } catch (e) { return e.polluted === undefined; } })()"},
    {"Object.setPrototypeOf(give(), Vec2.prototype);", "give() instanceof Vec3 && !(give() instanceof Vec2)"},
    {"delete toColour; reflection.extra = 1;", "typeof toColour === 'function' && !('extra' in reflection)"},
};

class AttackTest : public IsolationTest, public testing::WithParamInterface<Attack>
{
};

TEST_P(AttackTest, IsNotSeenByAnotherResource)
{
    const Attack& attack = GetParam();
    ASSERT_EQ(CheckInOther(attack.m_Check), "true") << "before the attack";
    EXPECT_TRUE(Run(std::string(SHARED_OBJECT) + "try { " + attack.m_Attack + " } catch (e) {}"))
        << testing::PrintToString(m_Lines);
    EXPECT_EQ(CheckInOther(attack.m_Check), "true");
}

INSTANTIATE_TEST_SUITE_P(SharedObjects, AttackTest, testing::ValuesIn(ATTACKS));

TEST_F(IsolationTest, SharedObjectsAreFrozen)
{
    EXPECT_TRUE(Run(std::string(SHARED_OBJECT) +
                    "record(Object.isFrozen(Vec3), Object.isFrozen(Vec3.prototype.distance),"
                    " Object.isFrozen(SharedObject.prototype), Object.isFrozen(SharedObject),"
                    " Object.getOwnPropertyDescriptor(Vec3.prototype, 'distance').configurable,"
                    " Object.getOwnPropertyDescriptor(Vec3.prototype, 'x').configurable,"
                    " Object.isExtensible(Vec3.prototype));"));
    // A native prototype stays extensible so that adding to it fails loudly, even in sloppy code.
    const bool expected[] = {true, true, true, true, false, false, true};
    ASSERT_EQ(Recorded().GetCount(), 7u);
    for (size_t index = 0; index < 7; ++index)
        EXPECT_EQ(Recorded()[index]->ToBoolean(), expected[index]) << index;
}

TEST_F(IsolationTest, NoCodeIsCompiledInTheSharedRealm)
{
    const char* attempts[] = {
        "Vec3.constructor('return this')",
        "Vec3.prototype.distance.constructor('return this')",
        "SharedObject.constructor('return this')",
    };
    for (const char* attempt : attempts)
    {
        EXPECT_TRUE(Run(std::string(SHARED_OBJECT) + "try { " + attempt +
                        "; record('compiled'); } catch (e) { record(e.name); }"))
            << attempt;
        EXPECT_STREQ(Recorded()[0]->ToString(), "EvalError") << attempt;
    }
    EXPECT_TRUE(Run("record(Function('return 6 * 7')());")) << "a resource compiles code in its own realm";
    double answer = 0;
    EXPECT_TRUE(Recorded()[0]->ToNumber(answer) && answer == 42);
}
} // namespace
} // namespace Zenthic3D
