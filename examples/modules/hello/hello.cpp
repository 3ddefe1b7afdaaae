// An example native module: the "hello" namespace with a function, a function that calls back into
// the script, two properties, a constant and a class, Counter.
//
// From a script (Lua shown; JavaScript and Squirrel see the same names):
//   hello.greet("Vorn")                  --> "Hello, Vorn!"
//   hello.apply(function(a, b) return a * b end, 6, 7)  --> 42
//   hello.greetings                      --> how many greetings so far (read-only)
//   hello.punctuation = "?"              --> changes what greet ends with
//   HELLO_ANSWER                         --> 42
//   local counter = hello.Counter(5)
//   counter:increment(2)                 --> 7
//   counter.value = 1; tostring(counter) --> "Counter(1)"
#include <VornModule/VornModule.h>

#include <cstdint>
#include <cstdio>
#include <string>

using namespace VornModule;

namespace
{
// Kept past registration (with a reference of our own) to make objects and to log at shutdown.
IModuleInterface* g_pModule = nullptr;
IArgumentFactory* g_pFactory = nullptr;
IReflectedClass* g_pCounterClass = nullptr;

int32_t g_Greetings = 0;
std::string g_Punctuation = "!";

struct Counter
{
    int64_t m_Value;
};

// hello.greet(name): "Hello, <name><punctuation>"
bool Greet(INativeState* state, int32_t, void*)
{
    size_t length = 0;
    const char* name = state->CheckString(0, &length);
    if (!name)
        return false; // CheckString has set the script error.
    ++g_Greetings;
    std::string text = "Hello, " + std::string(name, length) + g_Punctuation;
    state->ReturnString(text.data(), text.size());
    return true;
}

// hello.apply(function, ...): calls the function with the remaining arguments and returns its result.
bool Apply(INativeState* state, int32_t argumentCount, void*)
{
    Ref<IFunction> function;
    if (state->CheckFunction(0, function.Out()) != RESULT_OK)
        return false;
    if (!function)
    {
        state->SetError("hello.apply needs a function");
        return false;
    }
    Ref<IArgument> arguments, results;
    g_pFactory->CreateArray(arguments.Out());
    g_pFactory->CreateArray(results.Out());
    Ref<IArray> argumentList, resultList;
    arguments->GetInterface(IID_IArray, argumentList.OutVoid());
    results->GetInterface(IID_IArray, resultList.OutVoid());
    for (int32_t index = 1; index < argumentCount; ++index)
    {
        Ref<IArgument> value;
        state->GetArgument(index, value.Out());
        argumentList->Insert(value.Get());
    }
    if (function->Call(argumentList.Get(), resultList.Get()) != RESULT_OK)
    {
        state->SetError("hello.apply: the function failed");
        return false;
    }
    Ref<IArgument> first;
    if (resultList->GetAt(0, first.Out()) == RESULT_OK)
        state->Return(first.Get());
    return true;
}

bool GetGreetings(INativeState* state, int32_t, void*)
{
    state->ReturnInt32(g_Greetings);
    return true;
}

bool GetPunctuation(INativeState* state, int32_t, void*)
{
    state->ReturnString(g_Punctuation.data(), g_Punctuation.size());
    return true;
}

bool SetPunctuation(INativeState* state, int32_t, void*)
{
    size_t length = 0;
    const char* text = state->CheckString(0, &length);
    if (!text)
        return false;
    g_Punctuation.assign(text, length);
    return true;
}

// The counter behind a method's receiver, or null with the script error set.
Counter* ThisCounter(INativeState* state)
{
    Ref<IBaseObject> object;
    if (state->CheckThis(object.Out(), g_pCounterClass) != RESULT_OK)
        return nullptr;
    return static_cast<Counter*>(object->GetPrivate());
}

void DestroyCounter(IBaseObject* object, void*)
{
    delete static_cast<Counter*>(object->GetPrivate());
}

// A new script object of class Counter holding `value`.
bool ReturnNewCounter(INativeState* state, int64_t value)
{
    Ref<IBaseObject> object;
    if (g_pModule->CreateInstance(IID_IBaseObject, object.OutVoid()) != RESULT_OK)
        return false;
    object->SetPrivate(new Counter{value});
    object->AddDestructor(DestroyCounter, nullptr);
    object->AssignClass(g_pCounterClass);
    state->ReturnObject(object.Get());
    return true;
}

// hello.Counter([start])
bool ConstructCounter(INativeState* state, int32_t argumentCount, void*)
{
    int64_t start = 0;
    if (argumentCount > 0 && state->CheckInt64(0, &start) != RESULT_OK)
        return false;
    return ReturnNewCounter(state, start);
}

// counter:increment([step]): the new value.
bool Increment(INativeState* state, int32_t argumentCount, void*)
{
    Counter* counter = ThisCounter(state);
    int64_t step = 1;
    if (!counter || (argumentCount > 0 && state->CheckInt64(0, &step) != RESULT_OK))
        return false;
    counter->m_Value += step;
    state->ReturnInt64(counter->m_Value);
    return true;
}

bool GetValue(INativeState* state, int32_t, void*)
{
    Counter* counter = ThisCounter(state);
    if (!counter)
        return false;
    state->ReturnInt64(counter->m_Value);
    return true;
}

bool SetValue(INativeState* state, int32_t, void*)
{
    Counter* counter = ThisCounter(state);
    if (!counter || state->CheckInt64(0, &counter->m_Value) != RESULT_OK)
        return false;
    return true;
}

bool CounterToString(INativeState* state, int32_t, void*)
{
    Counter* counter = ThisCounter(state);
    if (!counter)
        return false;
    char text[64];
    snprintf(text, sizeof(text), "Counter(%lld)", static_cast<long long>(counter->m_Value));
    state->ReturnStringZ(text);
    return true;
}

bool CloneCounter(INativeState* state, int32_t, void*)
{
    Counter* counter = ThisCounter(state);
    return counter && ReturnNewCounter(state, counter->m_Value);
}

// Stops the registration with the reason; the server unloads the module.
void* Fail(IModuleInterface* module, const char* reason)
{
    module->SetError(reason);
    return nullptr;
}
} // namespace

VORN_MODULE_NAME("hello")

VORN_MODULE_EXPORT void* RegisterModule(void*, IModuleInterface* module)
{
    int32_t major = 0, minor = 0;
    module->GetAPIVersion(&major, &minor);
    if (major != 1)
        return Fail(module, "hello needs version 1 of the module interface");
    // The server made the namespace for MODULE_NAME; this makes it ours.
    if (module->SetInternalName(MODULE_NAME) != RESULT_OK)
        return Fail(module, "hello could not take its namespace");

    Ref<IReflectedNamespace> hello;
    module->GetNamespace(hello.Out());
    hello->RegisterFunction("greet", "s", Greet, nullptr);
    hello->RegisterFunction("apply", "c*", Apply, nullptr);
    hello->AddProperty(nullptr, "greetings", TYPE_INTEGER, GetGreetings, nullptr);
    hello->AddProperty(nullptr, "punctuation", TYPE_STRING, GetPunctuation, SetPunctuation);

    if (hello->NewClass(&g_pCounterClass, "Counter", nullptr) != RESULT_OK)
        return Fail(module, "hello could not make its Counter class");
    g_pCounterClass->RegisterConstructor("|i", ConstructCounter, nullptr);
    g_pCounterClass->RegisterFunction("increment", "t|i", Increment, nullptr);
    g_pCounterClass->AddProperty(nullptr, "value", TYPE_LONGINTEGER, GetValue, SetValue);
    g_pCounterClass->RegisterToString(CounterToString, nullptr);
    g_pCounterClass->RegisterClone(CloneCounter, nullptr);

    Ref<IScripting> scripting;
    Ref<IDefineHandlers> defines;
    module->GetScripting(scripting.Out());
    if (scripting->GetDefineHandlers(defines.Out()) == RESULT_OK)
        defines->DefineSigned("HELLO_ANSWER", 42);

    module->CreateInstance(IID_IArgumentFactory, reinterpret_cast<void**>(&g_pFactory));
    module->AddRef();
    g_pModule = module;
    module->Log(LOG_INFO, "hello: registered");
    return &g_Greetings;
}

VORN_MODULE_EXPORT void UnregisterModule(void* registration)
{
    char text[64];
    snprintf(text, sizeof(text), "hello: unregistered after %d greetings",
             static_cast<int>(*static_cast<int32_t*>(registration)));
    g_pModule->Log(LOG_INFO, text);
    g_pCounterClass->Release();
    g_pFactory->Release();
    g_pModule->Release();
    g_pCounterClass = nullptr;
    g_pFactory = nullptr;
    g_pModule = nullptr;
}
