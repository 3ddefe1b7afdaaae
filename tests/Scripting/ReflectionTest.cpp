#include "NativeCallHarness.h"

#include <Engine/CArgumentString.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CObjectValue.h>
#include <Engine/CScriptingVM.h>
#include <Engine/LastError.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Engine/Reflection.h>
#include <Engine/ZenthicAssert.h>

#include <gtest/gtest.h>

using namespace Zenthic3D;

namespace
{
struct CheckCase
{
    const char* m_Name;
    std::function<CArgumentArray()> m_Arguments;
    std::function<bool(CNativeState&)> m_Check;
    const char* m_Error; // null: success
};

TEST(NativeState, ChecksAcceptTheirKindsAndNameTheFirstOffendingArgument)
{
    CScripting scripting;
    ReflectedClass* animal = scripting.m_Global.NewClass("Animal");
    ReflectedClass* dog = scripting.m_Global.NewClass("Dog", animal);
    ReflectedClass* puppy = scripting.m_Global.NewClass("Puppy", dog);
    ReflectedClass* stone = scripting.m_Global.NewClass("Stone");
    Strong<CObjectValue<int>> pup(new CObjectValue<int>(puppy));
    Strong<CObjectValue<int>> rock(new CObjectValue<int>(stone));

    auto array = [](std::initializer_list<CArgument*> values)
    {
        auto* a = new CArgumentArray();
        for (CArgument* v : values)
            a->Append(v);
        return static_cast<CArgument*>(a);
    };
    const std::vector<CheckCase> cases = {
        {"vector3 value", [] { return Args(new CArgumentVector3D(CVector3D(1, 2, 3))); },
         [](CNativeState& s)
         {
             CVector3D v;
             return s.CheckVector3D(0, v) && v.x == 1 && v.z == 3;
         },
         nullptr},
        {"vector3 from array",
         [&] {
             return Args(array({new CArgumentInteger(1), new CArgumentInteger(2), new CArgumentDouble(3.5)}));
         },
         [](CNativeState& s)
         {
             CVector3D v;
             return s.CheckVector3D(0, v) && v.y == 2 && v.z == 3.5f;
         },
         nullptr},
        {"vector3 from two numbers",
         [&] {
             return Args(array({new CArgumentInteger(1), new CArgumentInteger(2)}));
         },
         [](CNativeState& s)
         {
             CVector3D v;
             return s.CheckVector3D(0, v);
         },
         "Expected Vector3D for argument 1"},
        {"vector3 from four numbers",
         [&]
         {
             return Args(array({new CArgumentInteger(1), new CArgumentInteger(2), new CArgumentInteger(3),
                                new CArgumentInteger(4)}));
         },
         [](CNativeState& s)
         {
             CVector3D v;
             return s.CheckVector3D(0, v);
         },
         "Expected Vector3D for argument 1"},
        {"vector3 with a string",
         [&] {
             return Args(array({new CArgumentInteger(1), new CArgumentInteger(2), new CArgumentString("x")}));
         },
         [](CNativeState& s)
         {
             CVector3D v;
             return s.CheckVector3D(0, v);
         },
         "Expected Vector3D for argument 1"},
        {"vector2 from array",
         [&] {
             return Args(array({new CArgumentFloat(1.5f), new CArgumentInteger(2)}));
         },
         [](CNativeState& s)
         {
             CVector2D v;
             return s.CheckVector2D(0, v) && v.x == 1.5f;
         },
         nullptr},
        {"integer from float", [] { return Args(2.75f); },
         [](CNativeState& s)
         {
             int32_t v = 0;
             return s.CheckNumber(0, v) && v == 2;
         },
         nullptr},
        {"integer from string", [] { return Args("2"); },
         [](CNativeState& s)
         {
             int32_t v;
             return s.CheckNumber(0, v);
         },
         "Expected integer for argument 1"},
        {"float from string", [] { return Args(1, "2"); },
         [](CNativeState& s)
         {
             float v;
             return s.CheckNumber(1, v);
         },
         "Expected number for argument 2"},
        {"byte keeps low bits", [] { return Args(300); },
         [](CNativeState& s)
         {
             uint8_t v = 0;
             return s.CheckNumber(0, v) && v == 44;
         },
         nullptr},
        {"missing argument", [] { return Args(); },
         [](CNativeState& s)
         {
             bool v;
             return s.CheckBoolean(0, v);
         },
         "Expected boolean for argument 1"},
        {"string", [] { return Args(std::string("a\0b", 3)); },
         [](CNativeState& s)
         {
             size_t n = 0;
             const char* text;
             return s.CheckString(0, text, &n) && n == 3;
         },
         nullptr},
        {"string from number", [] { return Args(true, 5); },
         [](CNativeState& s)
         {
             const char* text;
             return s.CheckString(1, text);
         },
         "Expected string for argument 2"},
        {"class two levels down", [&] { return Args(static_cast<CBaseObject*>(pup.Get())); },
         [&](CNativeState& s)
         {
             CBaseObject* o;
             return s.CheckClass(animal, 0, false, o) && o == pup.Get();
         },
         nullptr},
        {"unrelated class", [&] { return Args(static_cast<CBaseObject*>(rock.Get())); },
         [&](CNativeState& s)
         {
             CBaseObject* o;
             return s.CheckClass(dog, 0, false, o);
         },
         "Expected Dog for argument 1"},
        {"null allowed", [] { return Args(nullptr); },
         [&](CNativeState& s)
         {
             CBaseObject* o = rock.Get();
             return s.CheckClass(dog, 0, true, o) && !o;
         },
         nullptr},
        {"null refused", [] { return Args(nullptr); },
         [&](CNativeState& s)
         {
             CBaseObject* o;
             return s.CheckClass(dog, 0, false, o);
         },
         "Expected Dog for argument 1"},
        {"function", [] { return Args(1); },
         [](CNativeState& s)
         {
             CFunction* f;
             return s.CheckFunction(0, f);
         },
         "Expected Function for argument 1"},
        {"referenceable", [] { return Args("x"); },
         [](CNativeState& s)
         {
             CBaseObject* o;
             return s.CheckReferenceable(0, o);
         },
         "Expected Instance for argument 1"},
        {"stream", [&] { return Args(static_cast<CBaseObject*>(rock.Get())); },
         [](CNativeState& s)
         {
             Stream* stream;
             return s.CheckStream(0, stream);
         },
         "Expected Instance for argument 1"},
    };
    for (const CheckCase& c : cases)
    {
        CArgumentArray arguments = c.m_Arguments();
        CNativeState state(&scripting, nullptr, &arguments);
        bool result = c.m_Check(state);
        EXPECT_EQ(result, c.m_Error == nullptr) << c.m_Name;
        EXPECT_EQ(state.m_bHasError, c.m_Error != nullptr) << c.m_Name;
        if (c.m_Error)
        {
            EXPECT_STREQ(GetLastError(), c.m_Error) << c.m_Name;
        }
    }
}

TEST(NativeState, ThisMustBeOfTheClassAndIsHeldWeakly)
{
    CScripting scripting;
    ReflectedClass* reader = scripting.m_Global.NewClass("TextReader");
    ReflectedClass* other = scripting.m_Global.NewClass("Other");
    CArgumentArray none;
    {
        CNativeState state(&scripting, nullptr, &none);
        CBaseObject* object;
        EXPECT_FALSE(state.GetThis(reader, object));
        EXPECT_STREQ(GetLastError(), "'this' is null");
    }
    auto* foreign = new CObjectValue<int>(other);
    {
        CNativeState state(&scripting, nullptr, &none, foreign);
        CBaseObject* object;
        EXPECT_FALSE(state.GetThis(reader, object));
        EXPECT_STREQ(GetLastError(), "TextReader expected for 'this'");
        EXPECT_TRUE(state.GetThis(nullptr, object));
        foreign->Release();
        EXPECT_EQ(state.GetReceiver(), nullptr) << "a receiver that dies during the call reads null";
    }
}

TEST(Reflection, RequiredArgumentCountsOfMasks)
{
    const std::pair<const char*, int> cases[] = {{"tii|b", 2}, {"z*", 1},  {"t", 0},   {"", 0},
                                                 {"ts.|b", 2}, {"ci*", 2}, {"sxf", 3}, {"s|i", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ScriptFunction::GetRequiredArguments(c.first), c.second) << c.first;
}

TEST(Reflection, PropertiesAreFoundOnAncestorsAndMissingOnesSetTheError)
{
    CScripting scripting;
    ReflectedClass* base = scripting.m_Global.NewClass("Base");
    ReflectedClass* middle = scripting.m_Global.NewClass("Middle", base);
    ReflectedClass* leaf = scripting.m_Global.NewClass("Leaf", middle);
    ReflectedProperty* size = base->AddProperty(nullptr, "size", ARGUMENT_INTEGER, nullptr);
    EXPECT_EQ(leaf->GetProperty("size"), size);
    EXPECT_EQ(leaf->GetProperty("Size"), nullptr);
    EXPECT_STREQ(GetLastError(), "Property Size not found.");
    EXPECT_TRUE(size->IsReadOnly());
    EXPECT_EQ(size->m_Getter.GetMask(), "t");
}

TEST(Reflection, CallingAFunctionWithoutCallbackFails)
{
    ScriptFunction empty("lonely", "", nullptr);
    CArgumentArray none;
    CNativeState state(nullptr, nullptr, &none);
    EXPECT_FALSE(empty.Call(&state, 0, nullptr));
    EXPECT_STREQ(GetLastError(), "Cannot call lonely");
}

class CNullVM : public CScriptingVM
{
public:
    bool DefineClasses() override { return m_bDefines; }
    void CollectGarbage() override { ++m_Collections; }
    CScriptEnvironment* CreateEnvironment(const char*) override { return nullptr; }
    bool m_bDefines = true;
    int m_Collections = 0;
};

TEST(Reflection, MachinesAreFoundByCaseSensitiveNameAndTheTableHoldsSixteen)
{
    EXPECT_EQ(CScripting::GetVMID("Squirrel"), 0xF1941F25u);
    EXPECT_EQ(CScripting::GetVMID("Lua"), 0xEE3C71CBu);
    EXPECT_EQ(CScripting::GetVMID("SpiderMonkey"), 0x071F870Au);
    CScripting scripting;
    CNullVM lua, others[16];
    EXPECT_TRUE(scripting.AddVM(CScripting::GetVMID("Lua"), &lua));
    EXPECT_EQ(scripting.GetVM("Lua"), &lua);
    EXPECT_EQ(scripting.GetVM("lua"), nullptr);
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(scripting.AddVM(static_cast<uint32_t>(i), &others[i]));
    EXPECT_FALSE(scripting.AddVM(99, &others[15])) << "the seventeenth machine is refused";
    EXPECT_EQ(scripting.GetVMCount(), 16u);

    EXPECT_EQ(CallNative(scripting, "collectAllGarbage", Args()).m_bSuccess, true);
    EXPECT_EQ(lua.m_Collections, 1);
    EXPECT_EQ(others[14].m_Collections, 1);
    others[3].m_bDefines = false;
    EXPECT_FALSE(scripting.DefineClasses());
}

TEST(Reflection, ARemovedMachineIsNoLongerCalled)
{
    CScripting scripting;
    CNullVM lua, squirrel;
    scripting.AddVM(CScripting::GetVMID("Lua"), &lua);
    scripting.AddVM(CScripting::GetVMID("Squirrel"), &squirrel);
    scripting.RemoveVM(&lua);
    EXPECT_EQ(scripting.GetVMCount(), 1u);
    EXPECT_EQ(scripting.GetVM("Lua"), nullptr);
    EXPECT_EQ(scripting.GetVM("Squirrel"), &squirrel);
    scripting.CollectGarbage();
    EXPECT_EQ(lua.m_Collections, 0);
    EXPECT_EQ(squirrel.m_Collections, 1);
}

TEST(Reflection, ToColourPacksArgb)
{
    CScripting scripting;
    EXPECT_EQ(CallNative(scripting, "toColour", Args(255, 0, 0)).m_Result, "i:-65536");
    EXPECT_EQ(CallNative(scripting, "toColour", Args(1, 2, 3, 4)).m_Result, "i:67174915");
    EXPECT_EQ(CallNative(scripting, "toColour", Args(1, 2)).m_Error, "Expected integer for argument 3");
}

TEST(Reflection, InPolyCountsCrossings)
{
    CScripting scripting;
    auto v = [](float x, float y) { return static_cast<CArgument*>(new CArgumentVector2D(CVector2D(x, y))); };
    auto square = [&](float x, float y) { return Args(v(x, y), v(0, 0), v(10, 0), v(10, 10), v(0, 10)); };
    EXPECT_EQ(CallNative(scripting, "inPoly", square(5, 5)).m_Result, "b:true");
    EXPECT_EQ(CallNative(scripting, "inPoly", square(15, 5)).m_Result, "b:false");
    EXPECT_EQ(CallNative(scripting, "inPoly", square(5, -1)).m_Result, "b:false");
    EXPECT_EQ(CallNative(scripting, "inPoly", Args(v(1, 1))).m_Result, "b:false");
    CArgumentArray many;
    for (int i = 0; i < 130; ++i)
        many.Append(v(static_cast<float>(i), 0));
    EXPECT_EQ(CallNative(scripting, "inPoly", many).m_Error, "Too many points");
}

bool ReturnSelfClone(CNativeState* state, int, void*)
{
    auto* copy = new CObjectValue<int>(state->GetReceiver()->GetReflectedClass(),
                                       static_cast<CObjectValue<int>*>(state->GetReceiver())->m_Value);
    state->m_RVal.AddObject(copy);
    copy->Release();
    return true;
}

bool DescribeSelf(CNativeState* state, int, void*)
{
    state->m_RVal.AddString("box\0tail", 8);
    return true;
}

bool FailingMove(CNativeState* state, int, void*)
{
    return state->Error("cannot go there");
}

TEST(Reflection, CloneMoveAndToStringUseTheClassEntries)
{
    CScripting scripting;
    ReflectedClass* box = scripting.m_Global.NewClass("Box");
    ReflectedClass* bare = scripting.m_Global.NewClass("Bare");
    box->m_Clone.m_Function = ScriptFunction("clone", "t", ReturnSelfClone);
    box->m_ToString.m_Function = ScriptFunction("toString", "t", DescribeSelf);
    box->m_Move.m_Function = ScriptFunction("move", "tx", FailingMove);
    Strong<CObjectValue<int>> a(new CObjectValue<int>(box, 7));
    Strong<CObjectValue<int>> b(new CObjectValue<int>(bare));
    Strong<CObjectValue<int>> loose(new CObjectValue<int>(nullptr));

    CallOutcome cloned = CallNative(scripting, "reflection.clone", Args(static_cast<CBaseObject*>(a.Get())));
    ASSERT_TRUE(cloned.m_bSuccess);
    auto* copy = static_cast<CObjectValue<int>*>(ResultObject(cloned));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a.Get());
    EXPECT_EQ(copy->m_Value, 7);

    EXPECT_EQ(CallNative(scripting, "reflection.tostring", Args(static_cast<CBaseObject*>(a.Get()))).m_Result,
              "s:box");
    const std::pair<CArgumentArray, const char*> failures[] = {
        {Args(1), "Expected Object for argument 1"},
        {Args(static_cast<CBaseObject*>(b.Get())), "Class is not cloneable"},
        {Args(static_cast<CBaseObject*>(loose.Get())), "Class not part of reflection"},
    };
    for (const auto& f : failures)
        EXPECT_EQ(CallNative(scripting, "reflection.clone", f.first).m_Error, f.second);
    EXPECT_EQ(CallNative(scripting, "reflection.tostring", Args(static_cast<CBaseObject*>(b.Get()))).m_Error,
              "Class doesn't implement ToString");

    auto* pa = static_cast<CBaseObject*>(a.Get());
    auto* pb = static_cast<CBaseObject*>(b.Get());
    EXPECT_EQ(CallNative(scripting, "reflection.move", Args(pa)).m_Error, "Expected Object for argument 2");
    EXPECT_EQ(CallNative(scripting, "reflection.move", Args(pa, pa)).m_Error, "Cannot move to same place");
    EXPECT_EQ(CallNative(scripting, "reflection.move", Args(pb, pa)).m_Error, "Class is not movable");
    EXPECT_EQ(CallNative(scripting, "reflection.move", Args(pa, pb)).m_Error, "cannot go there");
}

TEST(Reflection, FunctionObjectsCanBeKeptAndCalled)
{
    CScripting scripting;
    Strong<CRecordingFunction> add(new CRecordingFunction(
        [](const CArgumentArray& a, CReturnValue* r)
        {
            int32_t x = 0, y = 0;
            a.GetAt(0)->ToNumber(x);
            a.GetAt(1)->ToNumber(y);
            if (r)
                r->AddNumber(x + y);
            return true;
        }));
    CallOutcome made = CallNative(scripting, "reflection.createFunction", Args(add.Get()));
    ASSERT_EQ(made.m_Result, "o:Function");
    CBaseObject* functionObject = ResultObject(made);
    EXPECT_EQ(CallNative(scripting, "reflection.call", Args(functionObject, 2, 3)).m_Result, "i:5");
    EXPECT_EQ(CallNative(scripting, "reflection.call", Args(1)).m_Error, "Expected Function for argument 1");
    CallOutcome empty =
        CallNative(scripting, "reflection.createFunction", Args(static_cast<CFunction*>(nullptr)));
    EXPECT_FALSE(empty.m_bSuccess);
    EXPECT_EQ(empty.m_Error, "");

    Strong<CRecordingFunction> failing(
        new CRecordingFunction([](const CArgumentArray&, CReturnValue*) { return false; }));
    CBaseObject* failingObject =
        ResultObject(CallNative(scripting, "reflection.createFunction", Args(failing.Get())));
    CallOutcome failed = CallNative(scripting, "reflection.call", Args(failingObject, 1));
    EXPECT_TRUE(failed.m_bSuccess) << "an error inside the function is its binding's to report";
    EXPECT_EQ(failed.m_Result, "none");
}

bool MakeBox(CNativeState* state, int, void* userData)
{
    auto* box = new CObjectValue<int>(static_cast<ReflectedClass*>(userData), 3);
    state->m_RVal.AddObject(box);
    box->Release();
    return true;
}

bool MakeNumber(CNativeState* state, int, void*)
{
    state->m_RVal.AddNumber(1);
    return true;
}

TEST(Reflection, ConstructAndToArgument)
{
    CScripting scripting;
    ReflectedClass* box = scripting.m_Global.NewClass("Box");
    ReflectedClass* odd = scripting.m_Global.NewClass("Odd");
    ReflectedClass* none = scripting.m_Global.NewClass("None");
    box->RegisterConstructor("t", MakeBox, box);
    odd->RegisterConstructor("t", MakeNumber);
    CBaseObject* made = Reflection::Construct(&scripting, box);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRefCount(), 1);
    made->Release();
    EXPECT_EQ(Reflection::Construct(&scripting, odd), nullptr);
    EXPECT_STREQ(GetLastError(), "Constructor didn't return object");
    EXPECT_EQ(Reflection::Construct(&scripting, none), nullptr);
    EXPECT_STREQ(GetLastError(), "Class is not constructable");

    ReflectedClass* vec3 = scripting.m_Global.NewClass("Vec3");
    ReflectedClass* derived = scripting.m_Global.NewClass("MyVec", vec3);
    Strong<CObjectValue<CVector3D>> v(new CObjectValue<CVector3D>(derived, CVector3D(1, 2, 3)));
    Strong<CArgument> asValue(Reflection::ToArgument(v.Get(), &scripting));
    EXPECT_EQ(Describe(asValue.Get()), "v3:(1,2,3)");
    Strong<CObjectValue<int>> other(new CObjectValue<int>(box));
    Strong<CArgument> asObject(Reflection::ToArgument(other.Get(), &scripting));
    EXPECT_EQ(Describe(asObject.Get()), "o:Box");
}

TEST(Reflection, UserDataSlotsAreLimitedAndDestroyedOnClear)
{
    static int destroyed = 0;
    destroyed = 0;
    ReflectedClass c("C", nullptr);
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_NE(c.AddUserData(i, [](ReflectedUserData::Slot*) { ++destroyed; }), nullptr);
    EXPECT_EQ(c.AddUserData(16, nullptr), nullptr);
    c.Clear();
    EXPECT_EQ(destroyed, 16);
}
} // namespace
