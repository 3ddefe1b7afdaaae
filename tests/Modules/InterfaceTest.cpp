// The module interface seen from a module, in-process: a module interface over the full script API
// of a resource manager, and module callbacks called the way the bindings call natives.
#include "../Scripting/NativeCallHarness.h"

#include <Scripting/CResourceMgr.h>

#include <Engine/CArgumentMap.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CModuleArgument.h>
#include <Engine/CModuleCallScope.h>
#include <Engine/CModuleClass.h>
#include <Engine/CModuleInterface.h>
#include <Engine/CModuleObject.h>
#include <Engine/LastError.h>

#include <VornModule/VornModule.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <list>
#include <stdexcept>
#include <string>

using namespace Zenthic3D;
using namespace VornModule;

namespace
{
using Body = std::function<bool(INativeState* state, int32_t argumentCount)>;

bool RunBody(INativeState* state, int32_t argumentCount, void* user)
{
    return (*static_cast<Body*>(user))(state, argumentCount);
}

bool Nothing(INativeState*, int32_t, void*)
{
    return true;
}

class ModuleInterfaceTest : public ::testing::Test
{
protected:
    ModuleInterfaceTest()
    {
        m_Module->CreateInstance(IID_IArgumentFactory, m_Factory.OutVoid());
        m_Module->GetScripting(m_ScriptingInterface.Out());
        m_Module->SetInternalName("t");
        m_Module->GetNamespace(m_Namespace.Out());
    }

    // Registers the body as t.<name> and calls it with the arguments, as a binding would.
    CallOutcome CallModule(const std::string& name, Body body,
                           const CArgumentArray& arguments = CArgumentArray(),
                           CBaseObject* receiver = nullptr)
    {
        m_Bodies.push_back(std::move(body));
        EXPECT_EQ(m_Namespace->RegisterFunction(name.c_str(), "*", RunBody, &m_Bodies.back()), RESULT_OK);
        return CallNative(m_Scripting, ("t." + name).c_str(), arguments, receiver);
    }

    Ref<IArgument> Make(std::function<tResult(IArgument**)> create)
    {
        Ref<IArgument> value;
        EXPECT_EQ(create(value.Out()), RESULT_OK);
        return value;
    }
    template <class T> Ref<T> As(IUnknown* unknown, const tUUID& id)
    {
        Ref<T> result;
        EXPECT_EQ(unknown->GetInterface(id, result.OutVoid()), RESULT_OK);
        return result;
    }

    CResourceMgr m_ResourceMgr;
    CScripting& m_Scripting = m_ResourceMgr.GetScripting();
    Ref<IModuleInterface> m_Module{new CModuleInterface(&m_Scripting)};
    Ref<IArgumentFactory> m_Factory;
    Ref<IScripting> m_ScriptingInterface;
    Ref<IReflectedNamespace> m_Namespace;
    std::list<Body> m_Bodies;
};

const ReflectedNamespace* FindNamespace(const ReflectedNamespace& parent, const char* name)
{
    for (const auto& child : parent.GetNamespaces())
    {
        if (child->GetName() == name)
            return child.get();
    }
    return nullptr;
}

std::string Logged(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}
} // namespace

TEST_F(ModuleInterfaceTest, RegistrationStateIsReportedWithItsTexts)
{
    Ref<IModuleInterface> fresh(new CModuleInterface(&m_Scripting));
    Ref<IReflectedNamespace> ns;
    EXPECT_EQ(fresh->GetNamespace(ns.Out()), RESULT_WRONG_STATE);
    EXPECT_STREQ(GetLastError(), "Module not registered");
    EXPECT_FALSE(ns);
    // An error of the interface itself does not fail the module; only its own SetError does.
    EXPECT_FALSE(static_cast<CModuleInterface*>(fresh.Get())->HasFailed());

    EXPECT_EQ(fresh->SetInternalName("fresh"), RESULT_OK);
    EXPECT_EQ(fresh->SetInternalName("other"), RESULT_WRONG_STATE);
    EXPECT_STREQ(GetLastError(), "Module already registered");
    ASSERT_EQ(fresh->GetNamespace(ns.Out()), RESULT_OK);
    EXPECT_STREQ(ns->GetName(), "fresh");
    EXPECT_NE(FindNamespace(m_Scripting.m_Global, "fresh"), nullptr);
    EXPECT_EQ(FindNamespace(m_Scripting.m_Global, "other"), nullptr);

    int32_t major = 0, minor = 0;
    EXPECT_EQ(fresh->GetAPIVersion(&major, &minor), RESULT_OK);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);

    EXPECT_EQ(fresh->SetError("no licence"), RESULT_OK);
    EXPECT_TRUE(static_cast<CModuleInterface*>(fresh.Get())->HasFailed());
    EXPECT_EQ(static_cast<CModuleInterface*>(fresh.Get())->GetFailure(), "no licence");
    {
        CModuleCallScope scope;
        EXPECT_STREQ(fresh->GetError(), "no licence");
    }
}

TEST_F(ModuleInterfaceTest, LogWritesLevelsZeroToSixVerbatimAndNothingElse)
{
    for (int32_t level = 0; level <= 6; ++level)
    {
        std::string text = "level " + std::to_string(level) + " 100% %s %d";
        std::string output = Logged([&] { EXPECT_EQ(m_Module->Log(level, text.c_str()), RESULT_OK); });
        EXPECT_NE(output.find(text), std::string::npos) << output;
    }
    for (int32_t level : {7, -1, 1000})
    {
        std::string output =
            Logged([&] { EXPECT_EQ(m_Module->Log(level, "out of range"), RESULT_OUT_OF_RANGE); });
        EXPECT_EQ(output, "");
    }
    EXPECT_EQ(m_Module->Log(VornModule::LOG_INFO, nullptr), RESULT_NULL_POINTER);
}

TEST_F(ModuleInterfaceTest, CreateInstanceMakesFactoriesAndEmptyObjectsOnly)
{
    Ref<IBaseObject> object;
    ASSERT_EQ(m_Module->CreateInstance(IID_IBaseObject, object.OutVoid()), RESULT_OK);
    EXPECT_EQ(object->GetPrivate(), nullptr);
    Ref<IReflectedClass> objectClass;
    EXPECT_EQ(object->GetReflectedClass(objectClass.Out()), RESULT_NOT_FOUND);
    Ref<IBaseObject> other;
    ASSERT_EQ(m_Module->CreateInstance(IID_IBaseObject, other.OutVoid()), RESULT_OK);
    EXPECT_NE(object.Get(), other.Get());
    // A plain object is neither a stream nor a function.
    void* out = &out;
    EXPECT_EQ(object->GetInterface(IID_IStream, &out), RESULT_NOT_FOUND);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object->GetInterface(IID_IFunction, &out), RESULT_NOT_FOUND);

    for (const tUUID& id :
         {IID_IModuleInterface, IID_IScripting, IID_IReflectedNamespace, IID_IReflectedClass, IID_IFunction,
          IID_IArgument, IID_IArray, IID_IDictionary, IID_INativeState, IID_IStream, IID_IDefineHandlers,
          tUUID{0, 0}, tUUID{IID_IBaseObject.m_First, 0}})
    {
        out = &out;
        EXPECT_EQ(m_Module->CreateInstance(id, &out), RESULT_NOT_FOUND);
        EXPECT_EQ(out, nullptr);
    }
}

// Ids are two words; the interfaces answer their own and refuse every other one, clearing the output.
TEST_F(ModuleInterfaceTest, InterfacesAnswerTheirIdsOnly)
{
    Ref<IArgument> array = Make([&](IArgument** out) { return m_Factory->CreateArray(out); });
    Ref<IArgument> map = Make([&](IArgument** out) { return m_Factory->CreateDictionary(out); });
    Ref<IArgument> number = Make([&](IArgument** out) { return m_Factory->CreateInt32(out, 1); });
    struct Case
    {
        IUnknown* m_pUnknown;
        const tUUID* m_pAnswers;
        std::vector<tUUID> m_Refused;
    } cases[] = {
        {m_Module.Get(), &IID_IModuleInterface, {IID_IScripting, IID_IArgument}},
        {m_ScriptingInterface.Get(), &IID_IScripting, {IID_IModuleInterface}},
        {m_Factory.Get(), &IID_IArgumentFactory, {IID_IArgument}},
        {m_Namespace.Get(), &IID_IReflectedNamespace, {IID_IReflectedClass}},
        {array.Get(), &IID_IArray, {IID_IDictionary, IID_IFunction, IID_IBaseObject}},
        {map.Get(), &IID_IDictionary, {IID_IArray, IID_IFunction}},
        {number.Get(), &IID_IArgument, {IID_IArray, IID_IDictionary, IID_IFunction}},
    };
    for (const Case& test : cases)
    {
        void* out = nullptr;
        ASSERT_EQ(test.m_pUnknown->GetInterface(*test.m_pAnswers, &out), RESULT_OK);
        EXPECT_NE(out, nullptr);
        static_cast<IUnknown*>(out)->Release();
        for (const tUUID& id : test.m_Refused)
        {
            out = &out;
            EXPECT_EQ(test.m_pUnknown->GetInterface(id, &out), RESULT_NOT_FOUND);
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(test.m_pUnknown->GetInterface(*test.m_pAnswers, nullptr), RESULT_NULL_POINTER);
        // Only the first word differs from a real id.
        EXPECT_EQ(test.m_pUnknown->GetInterface(
                      tUUID{test.m_pAnswers->m_First ^ 1, test.m_pAnswers->m_Second}, &out),
                  RESULT_NOT_FOUND);
    }
    // The array's IArray answers IArgument with the very wrapper it came from.
    Ref<IArray> list = As<IArray>(array.Get(), IID_IArray);
    Ref<IArgument> back = As<IArgument>(list.Get(), IID_IArgument);
    EXPECT_EQ(back.Get(), array.Get());
}

TEST_F(ModuleInterfaceTest, WrappersAreCachedPerValueAndHoldOneReference)
{
    Strong<CArgument> value(new CArgumentArray());
    CArgumentArray arguments;
    arguments.Add(value.Get());
    CArgument* passed = arguments.GetAt(0);
    ASSERT_EQ(passed->GetRefCount(), 1);
    IArgument* first = nullptr;
    IArgument* second = nullptr;
    CallOutcome outcome = CallModule(
        "twice",
        [&](INativeState* state, int32_t)
        {
            state->GetArgument(0, &first);
            state->GetArgument(0, &second);
            return true;
        },
        arguments);
    ASSERT_TRUE(outcome.m_bSuccess);
    ASSERT_EQ(first, second);
    // Two counts on the wrapper, one on the value for the wrapper.
    EXPECT_EQ(passed->GetRefCount(), 2);
    EXPECT_EQ(first->AddRef(), 3u);
    EXPECT_EQ(first->Release(), 2u);
    // Every interface of the value shares the one count.
    Ref<IArray> list = As<IArray>(first, IID_IArray);
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    list.Reset();
    // The last count gone, the wrapper has let go of the value.
    EXPECT_EQ(passed->GetRefCount(), 1);
    EXPECT_EQ(passed->GetModuleLink().Get(), nullptr);

    Strong<CBaseObject> object(new CBaseObject());
    IBaseObject* objectFirst = nullptr;
    IBaseObject* objectSecond = nullptr;
    CallModule(
        "objects",
        [&](INativeState* state, int32_t)
        {
            state->CheckObject(0, &objectFirst);
            state->GetThis(&objectSecond, nullptr);
            return true;
        },
        Args(object.Get()), object.Get());
    ASSERT_NE(objectFirst, nullptr);
    EXPECT_EQ(objectFirst, objectSecond);
    EXPECT_EQ(object->GetRefCount(), 2);
    objectFirst->Release();
    objectSecond->Release();
    EXPECT_EQ(object->GetRefCount(), 1);
}

// A module may keep an interface longer than the engine object behind it lives.
TEST_F(ModuleInterfaceTest, WrappersOutlivingTheirObjectsRefuseWithoutTouchingThem)
{
    Ref<IBaseObject> object;
    CBaseObject* engineObject = new CBaseObject();
    engineObject->AddRef();
    {
        CArgumentArray arguments = Args(engineObject);
        CallModule(
            "keep", [&](INativeState* state, int32_t) { return state->CheckObject(0, object.Out()) == 0; },
            arguments);
    }
    ASSERT_TRUE(object);
    EXPECT_EQ(object->SetPrivate(&object), RESULT_OK);
    engineObject->Obliterate();
    EXPECT_EQ(object->GetPrivate(), nullptr);
    EXPECT_EQ(object->SetPrivate(&object), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(object->AddDestructor([](IBaseObject*, void*) {}, nullptr), RESULT_NOT_POSSIBLE);
    Ref<IArgument> argument;
    EXPECT_EQ(m_Factory->CreateObject(argument.Out(), object.Get()), RESULT_WRONG_TYPE);

    INativeState* kept = nullptr;
    CallModule("frame",
               [&](INativeState* state, int32_t)
               {
                   kept = state;
                   state->AddRef();
                   return true;
               });
    ASSERT_NE(kept, nullptr);
    Ref<IArgument> none;
    EXPECT_EQ(kept->GetArgument(0, none.Out()), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(kept->ReturnInt32(1), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(kept->SetError("%s", "late"), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(kept->CheckString(0, nullptr), nullptr);
    EXPECT_EQ(kept->Release(), 0u);

    Ref<IReflectedNamespace> child;
    ASSERT_EQ(m_Namespace->AddNamespace("doomed", child.Out()), RESULT_OK);
    ASSERT_EQ(m_Namespace->Clear(), RESULT_OK);
    EXPECT_STREQ(child->GetName(), "");
    EXPECT_EQ(child->RegisterFunction("f", "", Nothing, nullptr), RESULT_NOT_POSSIBLE);
}

TEST_F(ModuleInterfaceTest, ValuesConvertLikeArgumentValues)
{
    Ref<IArgument> value = Make([&](IArgument** out) { return m_Factory->CreateDouble(out, -3.9); });
    int32_t i32 = 0;
    uint64_t u64 = 0;
    double d = 0;
    EXPECT_EQ(value->ToInt32(&i32), RESULT_OK);
    EXPECT_EQ(i32, -3);
    EXPECT_STREQ(value->GetTypeName(), "number");
    EXPECT_EQ(value->GetType(), TYPE_DOUBLE);

    value = Make([&](IArgument** out) { return m_Factory->CreateUInt32(out, 4294967295u); });
    uint32_t u32 = 0;
    EXPECT_EQ(value->GetType(), TYPE_LONGINTEGER);
    EXPECT_EQ(value->ToUInt32(&u32), RESULT_OK);
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_EQ(Make([&](IArgument** out) { return m_Factory->CreateUInt32(out, 7); })->GetType(),
              TYPE_INTEGER);

    value = Make([&](IArgument** out) { return m_Factory->CreateUInt64(out, UINT64_MAX); });
    EXPECT_EQ(value->ToUInt64(&u64), RESULT_OK);
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_STREQ(value->GetTypeName(), "integer");

    value = Make([&](IArgument** out) { return m_Factory->CreateInt32(out, -7); });
    EXPECT_EQ(value->ToDouble(&d), RESULT_OK);
    EXPECT_EQ(d, -7.0);
    EXPECT_TRUE(value->IsNumber());
    EXPECT_FALSE(value->IsString());
    const char* text = nullptr;
    bool flag = false;
    float x = 0, y = 0, z = 0, w = 0;
    EXPECT_EQ(value->ToString(&text, nullptr), RESULT_WRONG_TYPE);
    EXPECT_EQ(value->ToBoolean(&flag), RESULT_WRONG_TYPE);
    EXPECT_EQ(value->ToVector2D(&x, &y), RESULT_WRONG_TYPE);

    size_t length = 0;
    value = Make([&](IArgument** out) { return m_Factory->CreateString(out, "a\0b", 3); });
    ASSERT_EQ(value->ToString(&text, &length), RESULT_OK);
    EXPECT_EQ(std::string(text, length), std::string("a\0b", 3));
    Ref<IArgument> copy;
    ASSERT_EQ(value->Clone(copy.Out()), RESULT_OK);
    EXPECT_NE(copy.Get(), value.Get());
    ASSERT_EQ(copy->ToString(&text, &length), RESULT_OK);
    EXPECT_EQ(length, 3u);

    value = Make([&](IArgument** out) { return m_Factory->CreateVector3D(out, 1, 2, 3); });
    ASSERT_EQ(value->ToVector3D(&x, &y, &z), RESULT_OK);
    EXPECT_EQ(x + y + z, 6.0f);
    // No value is ever a four-component vector.
    EXPECT_EQ(value->ToVector4D(&x, &y, &z, &w), RESULT_NOT_POSSIBLE);
    EXPECT_FALSE(value->IsVector4D());
    EXPECT_EQ(m_Factory->CreateVector4D(copy.Out(), 1, 2, 3, 4), RESULT_WRONG_TYPE);
    EXPECT_FALSE(copy);

    float matrix[16], back[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = static_cast<float>(i) * 0.5f;
    value = Make([&](IArgument** out) { return m_Factory->CreateMatrix4x4(out, matrix); });
    ASSERT_EQ(value->ToMatrix4x4(back), RESULT_OK);
    EXPECT_EQ(memcmp(matrix, back, sizeof(matrix)), 0);

    for (auto create :
         std::vector<std::function<tResult(IArgument**)>>{
             [&](IArgument** out) { return m_Factory->CreateNull(out); },
             [&](IArgument** out) { return m_Factory->CreateUndefined(out); }})
        EXPECT_TRUE(Make(create)->IsNull());
    EXPECT_STREQ(Make([&](IArgument** out) { return m_Factory->CreateUndefined(out); })->GetTypeName(),
                 "undefined");
}

TEST_F(ModuleInterfaceTest, ObjectsConvertOnlyToTheirClassLine)
{
    ReflectedClass* base = m_Scripting.m_Global.NewClass("ModBase");
    ReflectedClass* derived = m_Scripting.m_Global.NewClass("ModDerived", base);
    ReflectedClass* unrelated = m_Scripting.m_Global.NewClass("ModUnrelated");
    Strong<CBaseObject> object(new CBaseObject());
    object->SetReflectedClass(derived);
    Strong<CArgument> objectValue(object->CreateArgument());
    Ref<IArgument> value(CModuleArgument::Get(objectValue.Get()));
    Ref<IReflectedClass> baseClass(CModuleClass::Get(base));
    Ref<IReflectedClass> unrelatedClass(CModuleClass::Get(unrelated));
    Ref<IBaseObject> result;
    EXPECT_EQ(value->ToObject(result.Out(), baseClass.Get()), RESULT_OK);
    EXPECT_TRUE(result->IsA(baseClass.Get()));
    EXPECT_FALSE(result->IsA(unrelatedClass.Get()));
    EXPECT_EQ(value->ToObject(result.Out(), unrelatedClass.Get()), RESULT_WRONG_TYPE);
    EXPECT_FALSE(result);
    EXPECT_EQ(value->ToObject(result.Out(), nullptr), RESULT_OK);
    Ref<IStream> stream;
    EXPECT_EQ(value->ToStream(stream.Out()), RESULT_WRONG_TYPE);

    // A stream object answers IStream, and that converts back to the same object.
    Strong<CBaseObject> memory(new CMemoryStream(nullptr, 0, CMemoryStream::MODE_WRITE));
    Ref<IArgument> streamValue(CModuleArgument::Adopt(memory->CreateArgument()));
    ASSERT_EQ(streamValue->ToStream(stream.Out()), RESULT_OK);
    Ref<IBaseObject> streamObject = As<IBaseObject>(stream.Get(), IID_IBaseObject);
    Ref<IStream> again = As<IStream>(streamObject.Get(), IID_IStream);
    EXPECT_EQ(again.Get(), stream.Get());
}

TEST_F(ModuleInterfaceTest, ArraysAndDictionariesHoldCopies)
{
    Ref<IArgument> array = Make([&](IArgument** out) { return m_Factory->CreateArray(out); });
    Ref<IArgument> inner = Make([&](IArgument** out) { return m_Factory->CreateArray(out); });
    Ref<IArray> list = As<IArray>(array.Get(), IID_IArray);
    Ref<IArray> innerList = As<IArray>(inner.Get(), IID_IArray);
    EXPECT_EQ(list->Insert(inner.Get()), RESULT_OK);
    EXPECT_EQ(innerList->Resize(3), RESULT_OK);
    // The copy in the array did not grow with the original.
    Ref<IArgument> element;
    ASSERT_EQ(list->GetAt(0, element.Out()), RESULT_OK);
    EXPECT_EQ(As<IArray>(element.Get(), IID_IArray)->GetCount(), 0);
    Ref<IArgument> slot;
    ASSERT_EQ(innerList->GetAt(2, slot.Out()), RESULT_OK);
    EXPECT_TRUE(slot->IsNull());
    // An array inserted into itself is a copy of what it held then.
    EXPECT_EQ(list->Insert(array.Get()), RESULT_OK);
    EXPECT_EQ(list->GetCount(), 2);
    ASSERT_EQ(list->GetAt(1, element.Out()), RESULT_OK);
    EXPECT_EQ(As<IArray>(element.Get(), IID_IArray)->GetCount(), 1);

    for (int32_t index : {-1, 2, 1000})
        EXPECT_EQ(list->GetAt(index, element.Out()), RESULT_OUT_OF_RANGE) << index;
    EXPECT_EQ(list->Resize(-1), RESULT_OUT_OF_RANGE);
    EXPECT_EQ(list->Resize(CModuleArgument::MAX_RESIZE + 1), RESULT_OUT_OF_RANGE);
    EXPECT_EQ(list->Resize(1), RESULT_OK);
    EXPECT_EQ(list->GetCount(), 1);

    // Moving appends to the other array and empties this one.
    EXPECT_EQ(list->Move(innerList.Get()), RESULT_OK);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(innerList->GetCount(), 4);
    ASSERT_EQ(innerList->GetAt(3, element.Out()), RESULT_OK);
    EXPECT_TRUE(element->IsArray());
    EXPECT_EQ(innerList->Move(innerList.Get()), RESULT_OK);
    EXPECT_EQ(innerList->GetCount(), 4);
    EXPECT_EQ(innerList->Clear(), RESULT_OK);
    EXPECT_EQ(innerList->GetCount(), 0);

    Ref<IArgument> map = Make([&](IArgument** out) { return m_Factory->CreateDictionary(out); });
    Ref<IDictionary> entries = As<IDictionary>(map.Get(), IID_IDictionary);
    Ref<IArgument> five = Make([&](IArgument** out) { return m_Factory->CreateInt32(out, 5); });
    EXPECT_EQ(entries->Set("k", five.Get()), RESULT_OK);
    EXPECT_EQ(entries->Set("k", five.Get()), RESULT_OK);
    EXPECT_EQ(As<IArray>(array.Get(), IID_IArray)->GetCount(), 0);
    ASSERT_EQ(entries->Get("k", element.Out()), RESULT_OK);
    int32_t number = 0;
    EXPECT_EQ(element->ToInt32(&number), RESULT_OK);
    EXPECT_EQ(number, 5);
    EXPECT_NE(element.Get(), five.Get());
    EXPECT_EQ(entries->Remove("k"), RESULT_OK);
    EXPECT_EQ(entries->Remove("k"), RESULT_NOT_FOUND);
    EXPECT_EQ(entries->Get("k", element.Out()), RESULT_NOT_FOUND);
    EXPECT_FALSE(element);
    EXPECT_EQ(entries->Resize(-5), RESULT_OUT_OF_RANGE);
    EXPECT_EQ(entries->Resize(100), RESULT_OK);
}

TEST_F(ModuleInterfaceTest, ACallReturnsOneValue)
{
    struct Case
    {
        const char* m_pszName;
        std::function<tResult(INativeState*)> m_Return;
        std::string m_Result;
    } cases[] = {
        {"int", [](INativeState* s) { return s->ReturnInt32(-5); }, "i:-5"},
        {"uint", [](INativeState* s) { return s->ReturnUInt32(4000000000u); }, "l:4000000000"},
        {"int64", [](INativeState* s) { return s->ReturnInt64(1LL << 40); }, "l:1099511627776"},
        {"single", [](INativeState* s) { return s->ReturnSingle(1.5f); }, "f:1.5"},
        {"double", [](INativeState* s) { return s->ReturnDouble(2.5); }, "d:2.5"},
        {"bool", [](INativeState* s) { return s->ReturnBoolean(true); }, "b:true"},
        {"string", [](INativeState* s) { return s->ReturnString("ab\0c", 4); }, std::string("s:ab\0c", 6)},
        {"stringz", [](INativeState* s) { return s->ReturnStringZ("text"); }, "s:text"},
        {"vec2", [](INativeState* s) { return s->ReturnVector2D(1, 2); }, "v2:(1,2)"},
        {"vec3", [](INativeState* s) { return s->ReturnVector3D(1, 2, 3); }, "v3:(1,2,3)"},
        {"null", [](INativeState* s) { return s->ReturnNull(); }, "nil"},
        {"undefined", [](INativeState* s) { return s->ReturnUndefined(); }, "undefined"},
    };
    for (const Case& test : cases)
    {
        tResult first = 1, second = 1, vector4 = 1;
        CallOutcome outcome = CallModule(std::string("return_") + test.m_pszName,
                                         [&](INativeState* state, int32_t)
                                         {
                                             first = test.m_Return(state);
                                             second = state->ReturnInt32(99);
                                             vector4 = state->ReturnVector4D(1, 2, 3, 4);
                                             return true;
                                         });
        EXPECT_TRUE(outcome.m_bSuccess) << test.m_pszName;
        EXPECT_EQ(first, RESULT_OK) << test.m_pszName;
        EXPECT_EQ(second, RESULT_WRONG_TYPE) << test.m_pszName;
        EXPECT_EQ(vector4, RESULT_WRONG_TYPE) << test.m_pszName;
        EXPECT_EQ(outcome.m_Result, test.m_Result) << test.m_pszName;
    }
    tResult vector4 = 1;
    CallOutcome outcome = CallModule("vector4",
                                     [&](INativeState* state, int32_t)
                                     {
                                         vector4 = state->ReturnVector4D(1, 2, 3, 4);
                                         return true;
                                     });
    EXPECT_EQ(vector4, RESULT_NOT_POSSIBLE);
    EXPECT_EQ(outcome.m_Result, "none");
}

TEST_F(ModuleInterfaceTest, ChecksRaiseTheScriptErrorsOfNativeCalls)
{
    struct Case
    {
        const char* m_pszName;
        std::function<tResult(INativeState*)> m_Check;
        const char* m_pszError;
    } cases[] = {
        {"int",
         [](INativeState* s)
         {
             int32_t v;
             return s->CheckInt32(1, &v);
         },
         "Expected integer for argument 2"},
        {"double",
         [](INativeState* s)
         {
             double v;
             return s->CheckDouble(0, &v);
         },
         "Expected number for argument 1"},
        {"bool",
         [](INativeState* s)
         {
             bool v;
             return s->CheckBoolean(0, &v);
         },
         "Expected boolean for argument 1"},
        {"string", [](INativeState* s) { return s->CheckString(3, nullptr) ? RESULT_OK : RESULT_WRONG_TYPE; },
         "Expected string for argument 4"},
        {"vec3",
         [](INativeState* s)
         {
             float x, y, z;
             return s->CheckVector3D(0, &x, &y, &z);
         },
         "Expected Vector3D for argument 1"},
        {"vec4",
         [](INativeState* s)
         {
             float x, y, z, w;
             return s->CheckVector4D(0, &x, &y, &z, &w);
         },
         "Expected Vector4D for argument 1"},
        {"matrix",
         [](INativeState* s)
         {
             float m[16];
             return s->CheckMatrix4x4(0, m);
         },
         "Expected Matrix4x4 for argument 1"},
        {"object",
         [](INativeState* s)
         {
             Ref<IBaseObject> o;
             return s->CheckObject(0, o.Out());
         },
         "Expected Instance for argument 1"},
        {"function",
         [](INativeState* s)
         {
             Ref<IFunction> f;
             return s->CheckFunction(1, f.Out());
         },
         "Expected Function for argument 2"},
        {"this",
         [](INativeState* s)
         {
             Ref<IBaseObject> o;
             return s->GetThis(o.Out(), nullptr);
         },
         "'this' is null"},
    };
    for (const Case& test : cases)
    {
        tResult result = RESULT_OK;
        CallOutcome outcome = CallModule(
            std::string("check_") + test.m_pszName,
            [&](INativeState* state, int32_t)
            {
                result = test.m_Check(state);
                return result == RESULT_OK;
            },
            Args("text", "more"));
        EXPECT_EQ(result, RESULT_WRONG_TYPE) << test.m_pszName;
        EXPECT_FALSE(outcome.m_bSuccess) << test.m_pszName;
        EXPECT_EQ(outcome.m_Error, test.m_pszError) << test.m_pszName;
    }

    // Arrays of as many numbers stand for vectors, four components included.
    float c[4] = {};
    CArgumentArray four;
    four.Append(Args(1, 2.5, 3, 4.0f).Clone());
    CallOutcome outcome = CallModule(
        "vec4_array",
        [&](INativeState* state, int32_t)
        { return state->CheckVector4D(0, &c[0], &c[1], &c[2], &c[3]) == RESULT_OK; },
        four);
    EXPECT_TRUE(outcome.m_bSuccess) << outcome.m_Error;
    EXPECT_EQ(c[1], 2.5f);
    EXPECT_EQ(c[3], 4.0f);

    // A module may recover from a failed check: its result decides.
    outcome = CallModule("recovers",
                         [](INativeState* state, int32_t)
                         {
                             int32_t value = 7;
                             if (state->CheckInt32(0, &value) != RESULT_OK)
                                 value = -1;
                             state->ReturnInt32(value);
                             return true;
                         });
    EXPECT_TRUE(outcome.m_bSuccess);
    EXPECT_EQ(outcome.m_Result, "i:-1");

    // A failure without an error of its own still fails the call.
    outcome = CallModule("silent", [](INativeState*, int32_t) { return false; });
    EXPECT_FALSE(outcome.m_bSuccess);

    outcome = CallModule("formatted",
                         [](INativeState* state, int32_t)
                         {
                             state->SetError("%d items of %s", 3, "wood");
                             return false;
                         });
    EXPECT_EQ(outcome.m_Error, "3 items of wood");

    outcome = CallModule("throws",
                         [](INativeState*, int32_t) -> bool { throw std::runtime_error("module threw"); });
    EXPECT_FALSE(outcome.m_bSuccess);
    EXPECT_EQ(outcome.m_Error, "module threw");
}

TEST_F(ModuleInterfaceTest, MethodsFindTheirReceiverByClass)
{
    Ref<IReflectedClass> box, crate, other;
    ASSERT_EQ(m_Namespace->NewClass(box.Out(), "Box", nullptr), RESULT_OK);
    ASSERT_EQ(m_Namespace->NewClass(crate.Out(), "Crate", box.Get()), RESULT_OK);
    ASSERT_EQ(m_Namespace->NewClass(other.Out(), "Other", nullptr), RESULT_OK);
    EXPECT_TRUE(crate->IsA(box.Get()));
    EXPECT_FALSE(box->IsA(crate.Get()));
    EXPECT_FALSE(box->IsA(nullptr));

    Ref<IBaseObject> object;
    m_Module->CreateInstance(IID_IBaseObject, object.OutVoid());
    ASSERT_EQ(object->AssignClass(crate.Get()), RESULT_OK);
    CBaseObject* engineObject = CModuleObject::ToObject(object.Get());

    IReflectedClass* wanted = nullptr;
    auto method = [&](INativeState* state, int32_t)
    {
        Ref<IBaseObject> self;
        if (state->CheckThis(self.Out(), wanted) != RESULT_OK)
            return false;
        Ref<IReflectedClass> selfClass;
        self->GetReflectedClass(selfClass.Out());
        state->ReturnStringZ(selfClass->GetName());
        return true;
    };
    wanted = box.Get();
    EXPECT_EQ(CallModule("asBox", method, CArgumentArray(), engineObject).m_Result, "s:Crate");
    wanted = other.Get();
    CallOutcome outcome = CallModule("asOther", method, CArgumentArray(), engineObject);
    EXPECT_EQ(outcome.m_Error, "Other expected for 'this'");
    tResult noClass = RESULT_OK;
    CallModule("checkThisWithoutClass",
               [&](INativeState* state, int32_t)
               {
                   Ref<IBaseObject> self;
                   noClass = state->CheckThis(self.Out(), nullptr);
                   return true;
               });
    EXPECT_EQ(noClass, RESULT_NULL_POINTER);
}

TEST_F(ModuleInterfaceTest, ModuleClassesGoOnlyToObjectsWithoutAnEngineClass)
{
    Ref<IReflectedClass> box, engineDerived;
    ASSERT_EQ(m_Namespace->NewClass(box.Out(), "Box", nullptr), RESULT_OK);
    ReflectedClass* engineClass = m_Scripting.m_Global.NewClass("EngineThing");
    Ref<IReflectedClass> engine(CModuleClass::Get(engineClass));
    ASSERT_EQ(m_Namespace->NewClass(engineDerived.Out(), "Derived", engine.Get()), RESULT_OK);

    Ref<IBaseObject> object;
    m_Module->CreateInstance(IID_IBaseObject, object.OutVoid());
    EXPECT_EQ(object->AssignClass(engine.Get()), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(object->AssignClass(engineDerived.Get()), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(object->AssignClass(box.Get()), RESULT_OK);

    Strong<CBaseObject> engineObject(new CBaseObject());
    engineObject->SetReflectedClass(engineClass);
    Ref<IBaseObject> wrapped(CModuleObject::Get(engineObject.Get()));
    EXPECT_EQ(wrapped->AssignClass(box.Get()), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(engineObject->GetReflectedClass(), engineClass);

    // An engine class takes methods and properties from modules, but keeps its own constructor and
    // copies.
    EXPECT_EQ(engine->RegisterFunction("extra", "t", Nothing, nullptr), RESULT_OK);
    EXPECT_EQ(engine->AddProperty(nullptr, "extra", TYPE_INTEGER, Nothing, nullptr), RESULT_OK);
    EXPECT_EQ(engine->RegisterConstructor("", Nothing, nullptr), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(engine->RegisterClone(Nothing, nullptr), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(engine->Clear(), RESULT_NOT_POSSIBLE);
    EXPECT_TRUE(engineClass->m_Constructor.m_Function.IsEmpty());
    // Nor may a module class take over one the engine converts values to.
    Ref<IReflectedNamespace> global;
    m_ScriptingInterface->GetGlobal(global.Out());
    Ref<IReflectedClass> vec3;
    EXPECT_EQ(global->NewClass(vec3.Out(), "Vec3", nullptr), RESULT_REFUSED);
    EXPECT_EQ(global->NewClass(vec3.Out(), "", nullptr), RESULT_REFUSED);
}

TEST_F(ModuleInterfaceTest, RegistrationLandsInTheRegistryUntilTheMachinesDefineClasses)
{
    Ref<IReflectedClass> box;
    ASSERT_EQ(m_Namespace->NewClass(box.Out(), "Box", nullptr), RESULT_OK);
    EXPECT_EQ(m_Namespace->RegisterFunction("f", "s|i", Nothing, nullptr), RESULT_OK);
    EXPECT_EQ(m_Namespace->AddProperty(nullptr, "p", TYPE_STRING, Nothing, nullptr), RESULT_OK);
    EXPECT_EQ(m_Namespace->AddProperty(nullptr, "q", 22, Nothing, nullptr), RESULT_OUT_OF_RANGE);
    EXPECT_EQ(box->RegisterConstructor("|i", Nothing, nullptr), RESULT_OK);
    EXPECT_EQ(box->RegisterMove(Nothing, nullptr), RESULT_OK);
    EXPECT_EQ(box->RegisterToString(Nothing, nullptr), RESULT_OK);
    EXPECT_EQ(box->AddProperty(nullptr, "size", TYPE_INTEGER, Nothing, Nothing), RESULT_OK);

    const ReflectedNamespace* ns = FindNamespace(m_Scripting.m_Global, "t");
    ASSERT_NE(ns, nullptr);
    ASSERT_EQ(ns->GetFunctions().size(), 1u);
    EXPECT_EQ(ns->GetFunctions()[0]->m_Function.GetMask(), "s|i");
    EXPECT_FALSE(ns->GetFunctions()[0]->m_Function.IsEmpty());
    ASSERT_EQ(ns->GetProperties().size(), 1u);
    EXPECT_TRUE(ns->GetProperties()[0]->IsReadOnly());
    EXPECT_EQ(ns->GetProperties()[0]->m_Type, ARGUMENT_STRING);
    const ReflectedClass* boxClass = ns->GetClasses()[0].get();
    EXPECT_EQ(boxClass->m_Constructor.m_Function.GetName(), "Box");
    EXPECT_EQ(boxClass->m_Move.m_Function.GetMask(), "tx");
    EXPECT_EQ(boxClass->m_ToString.m_Function.GetMask(), "t");
    EXPECT_EQ(boxClass->GetProperties()[0]->m_Getter.GetMask(), "t");
    EXPECT_FALSE(boxClass->GetProperties()[0]->IsReadOnly());

    Ref<IDefineHandlers> defines;
    ASSERT_EQ(m_ScriptingInterface->GetDefineHandlers(defines.Out()), RESULT_OK);
    EXPECT_EQ(defines->DefineUnsigned("T_BIG", 4294967295u), RESULT_OK);
    EXPECT_EQ(defines->DefineSigned("T_SMALL", -1), RESULT_OK);
    EXPECT_EQ(defines->DefineSigned("", 1), RESULT_REFUSED);
    const auto& all = m_ResourceMgr.GetDefineHandlers().GetDefines();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].GetValue(), 4294967295LL);
    EXPECT_EQ(all.back().GetValue(), -1);

    // The engine's namespaces cannot be cleared; a module's own can, until the machines define classes.
    Ref<IReflectedNamespace> global, reflection, scratch;
    m_ScriptingInterface->GetGlobal(global.Out());
    ASSERT_EQ(global->GetNamespace("reflection", reflection.Out()), RESULT_OK);
    EXPECT_EQ(global->GetNamespace("nowhere", scratch.Out()), RESULT_NOT_FOUND);
    EXPECT_STREQ(GetLastError(), "Namespace nowhere not found.");
    EXPECT_EQ(global->Clear(), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(reflection->Clear(), RESULT_NOT_POSSIBLE);
    ASSERT_EQ(m_Namespace->AddNamespace("scratch", scratch.Out()), RESULT_OK);
    EXPECT_EQ(scratch->RegisterFunction("g", "", Nothing, nullptr), RESULT_OK);
    EXPECT_EQ(scratch->Clear(), RESULT_OK);

    m_Scripting.DefineClasses();
    EXPECT_EQ(m_Namespace->RegisterFunction("late", "", Nothing, nullptr), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(m_Namespace->AddProperty(nullptr, "late", TYPE_NULL, Nothing, nullptr), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(m_Namespace->NewClass(box.Out(), "Late", nullptr), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(m_Namespace->Clear(), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(m_Namespace->AddNamespace("new", scratch.Out()), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(m_Namespace->AddNamespace("scratch", scratch.Out()), RESULT_OK);
    EXPECT_EQ(ns->GetFunctions().size(), 1u);
}

TEST_F(ModuleInterfaceTest, DestructorsRunWhenTheObjectGoes)
{
    static int s_Runs;
    static void* s_Private;
    s_Runs = 0;
    s_Private = nullptr;
    int data = 0;
    Ref<IBaseObject> object;
    m_Module->CreateInstance(IID_IBaseObject, object.OutVoid());
    EXPECT_EQ(object->SetPrivate(&data), RESULT_OK);
    auto destructor = [](IBaseObject* dying, void* user)
    {
        ++s_Runs;
        s_Private = dying->GetPrivate();
        *static_cast<int*>(user) = 1;
    };
    EXPECT_EQ(object->AddDestructor(destructor, &data), RESULT_OK);
    EXPECT_EQ(object->AddDestructor(destructor, &data), RESULT_NOT_POSSIBLE);
    EXPECT_EQ(object->AddDestructor(nullptr, nullptr), RESULT_NULL_POINTER);
    Strong<CBaseObject> engineObject = Strong<CBaseObject>::Retain(CModuleObject::ToObject(object.Get()));
    object.Reset();
    EXPECT_EQ(s_Runs, 0);
    engineObject = Strong<CBaseObject>();
    EXPECT_EQ(s_Runs, 1);
    EXPECT_EQ(s_Private, &data);
    EXPECT_EQ(data, 1);
}

TEST_F(ModuleInterfaceTest, FunctionsCallAcrossTheBoundary)
{
    // A module function value, called as a script calls one.
    Ref<IArgument> made;
    Body doubler = [](INativeState* state, int32_t)
    {
        int32_t value = 0;
        if (state->CheckInt32(0, &value) != RESULT_OK)
            return false;
        state->ReturnInt32(value * 2);
        return true;
    };
    ASSERT_EQ(m_Factory->CreateFunction(made.Out(), m_ScriptingInterface.Get(), RunBody, &doubler),
              RESULT_OK);
    CFunction* function = CModuleArgument::ToArgument(made.Get())->ToFunction();
    ASSERT_NE(function, nullptr);
    CReturnValue result;
    EXPECT_TRUE(function->Call(Args(21), &result));
    EXPECT_EQ(Describe(result), std::vector<std::string>{"i:42"});
    EXPECT_FALSE(function->Call(Args("x"), nullptr));
    EXPECT_STREQ(GetLastError(), "Expected integer for argument 1");

    // A script function called from the module, with its results collected.
    Strong<CRecordingFunction> script(new CRecordingFunction(
        [](const CArgumentArray& arguments, CReturnValue* returned)
        {
            returned->AddString("seen");
            return arguments.GetCount() < 3;
        }));
    Ref<IFunction> callable;
    {
        Ref<IArgument> value(CModuleArgument::Adopt(new CArgumentFunction(script.Get())));
        callable = As<IFunction>(value.Get(), IID_IFunction);
        Ref<IFunction> again;
        ASSERT_EQ(value->ToFunction(again.Out()), RESULT_OK);
        EXPECT_EQ(again.Get(), callable.Get());
    }
    Ref<IArgument> arguments = Make([&](IArgument** out) { return m_Factory->CreateArray(out); });
    Ref<IArgument> results = Make([&](IArgument** out) { return m_Factory->CreateArray(out); });
    Ref<IArray> argumentList = As<IArray>(arguments.Get(), IID_IArray);
    Ref<IArray> resultList = As<IArray>(results.Get(), IID_IArray);
    argumentList->Insert(Make([&](IArgument** out) { return m_Factory->CreateStringZ(out, "a"); }).Get());
    EXPECT_EQ(callable->Call(argumentList.Get(), resultList.Get()), RESULT_OK);
    EXPECT_EQ(callable->Call(nullptr, nullptr), RESULT_OK);
    EXPECT_EQ(resultList->GetCount(), 1);
    ASSERT_EQ(script->m_Calls.size(), 2u);
    EXPECT_EQ(script->m_Calls[0], std::vector<std::string>{"s:a"});
    EXPECT_TRUE(script->m_Calls[1].empty());
    argumentList->Resize(3);
    EXPECT_EQ(callable->Call(argumentList.Get(), resultList.Get()), RESULT_WRONG_STATE);
}

TEST_F(ModuleInterfaceTest, ErrorCopiesLastUntilTheModuleCallEnds)
{
    size_t before = CModuleCallScope::GetBlockCount();
    std::vector<const char*> copies;
    std::vector<std::string> texts;
    CallModule("copies",
               [&](INativeState*, int32_t)
               {
                   SetError("kept %d", 1);
                   for (size_t i = 0; i <= CModuleCallScope::MAX_BLOCKS; ++i)
                   {
                       copies.push_back(m_Module->GetError());
                       texts.push_back(copies.back() ? copies.back() : "(none)");
                   }
                   // A nested call into module code frees only its own copies.
                   CallModule("nested", [](INativeState*, int32_t) { return true; });
                   texts.push_back(copies.front());
                   return true;
               });
    ASSERT_EQ(copies.size(), CModuleCallScope::MAX_BLOCKS + 1);
    EXPECT_EQ(texts[0], "kept 1");
    EXPECT_EQ(texts[CModuleCallScope::MAX_BLOCKS - 1], "kept 1");
    EXPECT_EQ(texts[CModuleCallScope::MAX_BLOCKS], "(none)");
    EXPECT_EQ(texts.back(), "kept 1");
    EXPECT_NE(copies[0], copies[1]);
    EXPECT_EQ(CModuleCallScope::GetBlockCount(), before);
}

// Every operation refuses a null where it needs a pointer, and changes nothing.
TEST_F(ModuleInterfaceTest, NullPointersAreRefused)
{
    Ref<IArgument> array = Make([&](IArgument** out) { return m_Factory->CreateArray(out); });
    Ref<IArgument> map = Make([&](IArgument** out) { return m_Factory->CreateDictionary(out); });
    Ref<IArray> list = As<IArray>(array.Get(), IID_IArray);
    Ref<IDictionary> entries = As<IDictionary>(map.Get(), IID_IDictionary);
    Ref<IReflectedClass> box;
    m_Namespace->NewClass(box.Out(), "Box", nullptr);
    Ref<IBaseObject> object;
    m_Module->CreateInstance(IID_IBaseObject, object.OutVoid());
    Ref<IArgument> scratch;
    int32_t minor;
    const std::vector<std::pair<const char*, std::function<tResult()>>> cases = {
        {"GetAPIVersion", [&] { return m_Module->GetAPIVersion(&minor, nullptr); }},
        {"GetScripting", [&] { return m_Module->GetScripting(nullptr); }},
        {"SetError", [&] { return m_Module->SetError(nullptr); }},
        {"GetGlobal", [&] { return m_ScriptingInterface->GetGlobal(nullptr); }},
        {"CreateStringZ", [&] { return m_Factory->CreateStringZ(nullptr, "x"); }},
        {"CreateMatrix4x4", [&] { return m_Factory->CreateMatrix4x4(scratch.Out(), nullptr); }},
        {"CreateObject", [&] { return m_Factory->CreateObject(scratch.Out(), nullptr); }},
        {"CreateFunction", [&]
         { return m_Factory->CreateFunction(scratch.Out(), m_ScriptingInterface.Get(), nullptr, nullptr); }},
        {"AddNamespace", [&] { return m_Namespace->AddNamespace("x", nullptr); }},
        {"NewClass", [&] { return m_Namespace->NewClass(nullptr, "X", nullptr); }},
        {"RegisterFunction", [&] { return m_Namespace->RegisterFunction("x", nullptr, Nothing, nullptr); }},
        {"AddProperty", [&] { return box->AddProperty(nullptr, nullptr, 0, Nothing, nullptr); }},
        {"RegisterToString", [&] { return box->RegisterToString(nullptr, nullptr); }},
        {"RegisterConstructor", [&] { return box->RegisterConstructor(nullptr, Nothing, nullptr); }},
        {"Insert", [&] { return list->Insert(nullptr); }},
        {"Move", [&] { return list->Move(nullptr); }},
        {"GetAt", [&] { return list->GetAt(0, nullptr); }},
        {"Set", [&] { return entries->Set(nullptr, array.Get()); }},
        {"Get", [&] { return entries->Get("k", nullptr); }},
        {"Remove", [&] { return entries->Remove(nullptr); }},
        {"Clone", [&] { return array->Clone(nullptr); }},
        {"ToInt64", [&] { return array->ToInt64(nullptr); }},
        {"ToObject", [&] { return array->ToObject(nullptr, nullptr); }},
        {"AssignClass", [&] { return object->AssignClass(nullptr); }},
        {"GetReflectedClass", [&] { return object->GetReflectedClass(nullptr); }},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.second(), RESULT_NULL_POINTER) << test.first;
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(FindNamespace(*FindNamespace(m_Scripting.m_Global, "t"), "x"), nullptr);
}
