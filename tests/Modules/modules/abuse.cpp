// A module that calls the interface wrongly on purpose (null pointers, out-of-range indices and log
// levels, unknown ids, values of the wrong kind, a call frame kept past its call) and records each
// result code under a case name. Scripts read them back: abuse.results() for registration,
// abuse.callResults() for abuse.inCall(), abuse.afterStart() and abuse.useKeptState().
#include <VornModule/VornModule.h>

#include <string>
#include <utility>
#include <vector>

using namespace VornModule;

namespace
{
IModuleInterface* g_pModule = nullptr;
IArgumentFactory* g_pFactory = nullptr;
INativeState* g_pKeptState = nullptr;
std::vector<std::pair<std::string, int32_t>> g_Registration;
std::vector<std::pair<std::string, int32_t>> g_Call;
std::vector<std::pair<std::string, std::string>> g_Texts;

const tUUID UNKNOWN_ID = {1, 2};

// An array the engine did not make.
class ForeignArray : public IArray
{
public:
    tResult GetInterface(const tUUID&, void** out) override
    {
        if (out)
            *out = nullptr;
        return RESULT_NOT_FOUND;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t GetCount() override { return 0; }
    tResult GetAt(int32_t, IArgument**) override { return RESULT_OUT_OF_RANGE; }
    tResult Clear() override { return RESULT_OK; }
    tResult Resize(int32_t) override { return RESULT_OK; }
    tResult Insert(IArgument*) override { return RESULT_OK; }
    tResult Move(IArray*) override { return RESULT_OK; }
};

bool Nothing(INativeState*, int32_t, void*)
{
    return true;
}

void NoDestructor(IBaseObject*, void*) {}

void Text(const char* name, const char* text)
{
    g_Texts.emplace_back(name, text ? text : "(null)");
}

// A dictionary of the recorded codes (and texts).
bool ReturnRecords(INativeState* state, const std::vector<std::pair<std::string, int32_t>>& records,
                   bool withTexts)
{
    Ref<IArgument> dictionary;
    g_pFactory->CreateDictionary(dictionary.Out());
    Ref<IDictionary> entries;
    dictionary->GetInterface(IID_IDictionary, entries.OutVoid());
    for (const auto& record : records)
    {
        Ref<IArgument> code;
        g_pFactory->CreateInt32(code.Out(), record.second);
        entries->Set(record.first.c_str(), code.Get());
    }
    for (size_t index = 0; withTexts && index < g_Texts.size(); ++index)
    {
        Ref<IArgument> text;
        g_pFactory->CreateStringZ(text.Out(), g_Texts[index].second.c_str());
        entries->Set(g_Texts[index].first.c_str(), text.Get());
    }
    return state->Return(dictionary.Get()) == RESULT_OK;
}

bool Results(INativeState* state, int32_t, void*)
{
    return ReturnRecords(state, g_Registration, true);
}

bool CallResults(INativeState* state, int32_t, void*)
{
    return ReturnRecords(state, g_Call, false);
}

// Bad calls on a live frame; returns 1, having tried to return twice. Its own failed checks do not
// fail it: it returns true.
bool InCall(INativeState* state, int32_t argumentCount, void*)
{
    auto record = [](const char* name, int32_t code) { g_Call.emplace_back(name, code); };
    Ref<IArgument> argument;
    int32_t number = 0;
    record("GetArgument.negative", state->GetArgument(-1, argument.Out()));
    record("GetArgument.count", state->GetArgument(argumentCount, argument.Out()));
    record("GetArgument.nullOut", state->GetArgument(0, nullptr));
    record("CheckInt32.nullOut", state->CheckInt32(0, nullptr));
    record("CheckInt32.string", state->CheckInt32(0, &number));
    record("CheckString.missing", state->CheckString(argumentCount, nullptr) == nullptr ? 1 : 0);
    record("CheckClass.nullClass", state->CheckClass(nullptr, 0, true, nullptr));
    record("GetThis.nullOut", state->GetThis(nullptr, nullptr));
    record("SetError.null", state->SetError(nullptr));
    record("GetInterface.unknown", state->GetInterface(UNKNOWN_ID, reinterpret_cast<void**>(argument.Out())));
    record("ReturnString.null", state->ReturnString(nullptr, 4));
    record("ReturnObject.null", state->ReturnObject(nullptr));
    record("ReturnVector4D", state->ReturnVector4D(1, 2, 3, 4));
    record("ReturnInt32.first", state->ReturnInt32(1));
    record("ReturnInt32.second", state->ReturnInt32(2));
    record("ReturnVector4D.afterValue", state->ReturnVector4D(1, 2, 3, 4));
    // Kept past the call on purpose.
    state->AddRef();
    g_pKeptState = state;
    return true;
}

bool UseKeptState(INativeState* state, int32_t, void*)
{
    if (!g_pKeptState)
    {
        state->SetError("abuse.inCall has not run");
        return false;
    }
    Ref<IArgument> argument;
    g_Call.emplace_back("kept.GetArgument", g_pKeptState->GetArgument(0, argument.Out()));
    g_Call.emplace_back("kept.ReturnInt32", g_pKeptState->ReturnInt32(5));
    g_Call.emplace_back("kept.SetError", g_pKeptState->SetError("late"));
    g_pKeptState->Release();
    g_pKeptState = nullptr;
    state->ReturnBoolean(true);
    return true;
}

// Registration once the server has started is refused.
bool AfterStart(INativeState* state, int32_t, void*)
{
    Ref<IReflectedNamespace> ns;
    g_pModule->GetNamespace(ns.Out());
    Ref<IReflectedClass> late;
    g_Call.emplace_back("late.RegisterFunction", ns->RegisterFunction("late", "", Nothing, nullptr));
    g_Call.emplace_back("late.NewClass", ns->NewClass(late.Out(), "Late", nullptr));
    Ref<IReflectedNamespace> later;
    g_Call.emplace_back("late.AddNamespace", ns->AddNamespace("later", later.Out()));
    g_Call.emplace_back("late.Clear", ns->Clear());
    state->ReturnBoolean(true);
    return true;
}
} // namespace

VORN_MODULE_NAME("abuse")

VORN_MODULE_EXPORT void* RegisterModule(void*, IModuleInterface* module)
{
    auto record = [](const char* name, int32_t code) { g_Registration.emplace_back(name, code); };
    void* out = &out;
    int32_t minor = 0;

    Ref<IReflectedNamespace> ns;
    record("GetNamespace.beforeName", module->GetNamespace(ns.Out()));
    Text("GetNamespace.beforeName.error", module->GetError());
    record("GetNamespace.nullOut", module->GetNamespace(nullptr));
    record("SetInternalName.null", module->SetInternalName(nullptr));
    record("SetInternalName.first", module->SetInternalName("abuse"));
    record("SetInternalName.second", module->SetInternalName("abuse"));
    Text("SetInternalName.second.error", module->GetError());
    record("Log.level7", module->Log(7, "abuse: level 7 must not be logged"));
    record("Log.negative", module->Log(-1, "abuse: level -1 must not be logged"));
    record("Log.nullText", module->Log(LOG_INFO, nullptr));
    record("Log.level6", module->Log(LOG_CRITICAL, "abuse: critical line"));
    record("GetAPIVersion.null", module->GetAPIVersion(nullptr, &minor));
    record("GetInterface.unknown", module->GetInterface(UNKNOWN_ID, &out));
    record("GetInterface.unknownClearsOut", out == nullptr ? 1 : 0);
    record("GetInterface.nullOut", module->GetInterface(IID_IModuleInterface, nullptr));
    record("CreateInstance.otherId", module->CreateInstance(IID_IArray, &out));
    record("CreateInstance.nullOut", module->CreateInstance(IID_IBaseObject, nullptr));
    record("SetError.null", module->SetError(nullptr));

    module->GetNamespace(ns.Out());
    Ref<IScripting> scripting;
    Ref<IReflectedNamespace> global, missing;
    Ref<IReflectedClass> stream;
    module->GetScripting(scripting.Out());
    scripting->GetGlobal(global.Out());
    record("RegisterFunction.nullName", ns->RegisterFunction(nullptr, "", Nothing, nullptr));
    record("RegisterFunction.nullCallback", ns->RegisterFunction("f", "", nullptr, nullptr));
    record("RegisterFunction.emptyName", ns->RegisterFunction("", "", Nothing, nullptr));
    record("AddProperty.type22", ns->AddProperty(nullptr, "p", 22, Nothing, nullptr));
    record("AddProperty.nullGetter", ns->AddProperty(nullptr, "p", TYPE_INTEGER, nullptr, Nothing));
    record("NewClass.takesOverStream", global->NewClass(stream.Out(), "Stream", nullptr));
    record("GetNamespace.missing", ns->GetNamespace("missing", missing.Out()));
    Text("GetNamespace.missing.error", module->GetError());
    record("Clear.global", global->Clear());
    record("GetDefineHandlers.nullOut", scripting->GetDefineHandlers(nullptr));

    module->CreateInstance(IID_IArgumentFactory, reinterpret_cast<void**>(&g_pFactory));
    Ref<IArgument> value, array, dictionary, element;
    record("CreateString.nullText", g_pFactory->CreateString(value.Out(), nullptr, 3));
    record("CreateVector4D", g_pFactory->CreateVector4D(value.Out(), 1, 2, 3, 4));
    record("CreateFunction.nullScripting",
           g_pFactory->CreateFunction(value.Out(), nullptr, Nothing, nullptr));
    record("CreateInt32.nullOut", g_pFactory->CreateInt32(nullptr, 5));
    g_pFactory->CreateInt32(value.Out(), 5);
    float components[4];
    const char* text = nullptr;
    bool flag = false;
    record("ToVector4D", value->ToVector4D(&components[0], &components[1], &components[2], &components[3]));
    record("ToString.integer", value->ToString(&text, nullptr));
    record("ToBoolean.nullOut", value->ToBoolean(nullptr));
    record("ToBoolean.integer", value->ToBoolean(&flag));

    g_pFactory->CreateArray(array.Out());
    g_pFactory->CreateDictionary(dictionary.Out());
    Ref<IArray> list;
    Ref<IDictionary> entries;
    record("Array.asDictionary", array->GetInterface(IID_IDictionary, entries.OutVoid()));
    record("Dictionary.asArray", dictionary->GetInterface(IID_IArray, list.OutVoid()));
    array->GetInterface(IID_IArray, list.OutVoid());
    dictionary->GetInterface(IID_IDictionary, entries.OutVoid());
    ForeignArray foreign;
    record("GetAt.empty", list->GetAt(0, element.Out()));
    record("GetAt.negative", list->GetAt(-1, element.Out()));
    record("Resize.negative", list->Resize(-1));
    record("Resize.huge", list->Resize(0x7fffffff));
    record("Insert.null", list->Insert(nullptr));
    record("Move.foreign", list->Move(&foreign));
    record("Remove.missing", entries->Remove("missing"));
    record("Get.missing", entries->Get("missing", element.Out()));
    record("Set.nullValue", entries->Set("key", nullptr));

    Ref<IBaseObject> object;
    module->CreateInstance(IID_IBaseObject, object.OutVoid());
    record("AddDestructor.first", object->AddDestructor(NoDestructor, nullptr));
    record("AddDestructor.second", object->AddDestructor(NoDestructor, nullptr));
    record("AssignClass.null", object->AssignClass(nullptr));

    ns->RegisterFunction("results", "", Results, nullptr);
    ns->RegisterFunction("inCall", "*", InCall, nullptr);
    ns->RegisterFunction("callResults", "", CallResults, nullptr);
    ns->RegisterFunction("useKeptState", "", UseKeptState, nullptr);
    ns->RegisterFunction("afterStart", "", AfterStart, nullptr);
    module->AddRef();
    g_pModule = module;
    return nullptr;
}

VORN_MODULE_EXPORT void UnregisterModule(void*)
{
    if (g_pKeptState)
        g_pKeptState->Release();
    g_pFactory->Release();
    g_pModule->Release();
}
