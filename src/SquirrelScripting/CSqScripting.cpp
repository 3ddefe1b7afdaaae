#include <SquirrelScripting/CArgumentSqRef.h>
#include <SquirrelScripting/CSqFunction.h>
#include <SquirrelScripting/CSqScriptEnvironment.h>
#include <SquirrelScripting/CSqScriptReference.h>
#include <SquirrelScripting/CSqScripting.h>
#include <SquirrelScripting/SqClassObjects.h>
#include <SquirrelScripting/SqNativeEntries.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentFunction.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentString.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CObjectValue.h>
#include <Engine/CScripting.h>
#include <Engine/Context.h>
#include <Engine/LastError.h>
#include <Engine/Reflection.h>
#include <Engine/ZenthicAssert.h>

#include <Squirrel/sqstdlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

namespace Zenthic3D
{
namespace
{
// Integers above this arrive as LONGINTEGER.
constexpr SQInteger LARGEST_INTEGER_ARGUMENT = 2147483646;
// An uncaught error logs this many call levels at most: a runaway recursion has a hundred thousand.
constexpr SQInteger MAX_DUMPED_LEVELS = 32;

// Values below the 32-bit range keep their low 32 bits.
int32_t ToInteger(SQInteger value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

template <class T> void SetObjectValue(CBaseObject* object, const CArgument* argument);
template <> void SetObjectValue<CVector2D>(CBaseObject* object, const CArgument* argument)
{
    argument->ToVector2D(static_cast<CObjectValue<CVector2D>*>(object)->m_Value);
}
template <> void SetObjectValue<CVector3D>(CBaseObject* object, const CArgument* argument)
{
    argument->ToVector3D(static_cast<CObjectValue<CVector3D>*>(object)->m_Value);
}
template <> void SetObjectValue<CMatrix4x4>(CBaseObject* object, const CArgument* argument)
{
    argument->ToMatrix4x4(static_cast<CObjectValue<CMatrix4x4>*>(object)->m_Value);
}

// Replaces (or adds) the named member of the class at `index` with a native closure.
void ReplaceMember(HSQUIRRELVM vm, SQInteger index, const char* name, SQFUNCTION function)
{
    sq_pushstring(vm, name, -1);
    sq_newclosure(vm, function, 0);
    sq_setnativeclosurename(vm, -1, name);
    sq_newslot(vm, index, SQFalse);
}

// Seals the class stored in the table at `table` under `name`.
void SealClass(HSQUIRRELVM vm, SQInteger table, const char* name)
{
    sq_pushstring(vm, name, -1);
    if (SQ_SUCCEEDED(sq_rawget(vm, table)))
    {
        sq_sealclass(vm, -1);
        sq_pop(vm, 1);
    }
}
} // namespace

CSqScripting::CSqScripting(CScripting* scripting)
    : m_pScripting(scripting), m_pVM(sq_open(1024)), m_pLink(std::make_shared<CSqScripting*>(this)),
      m_ID(CScripting::GetVMID("Squirrel")), m_ForwardingFunction("", "", Reflection::FunctionCallback)
{
    if (!m_pVM)
        throw std::bad_alloc();
    sq_setsharedforeignptr(m_pVM, this);
    sq_enabledebuginfo(m_pVM, SQTrue);
    sq_setprintfunc(m_pVM, Print, PrintError);
    sq_setcompilererrorhandler(m_pVM, ReportCompileError);
    sq_newclosure(m_pVM, ReportRuntimeError, 0);
    m_DefaultErrorHandler.Set(m_pLink, m_pVM, -1);
    sq_seterrorhandler(m_pVM);
    sq_setexecutionbudgethook(m_pVM, CheckTime);
    OpenLibraries();
    sq_pushroottable(m_pVM);
    m_SharedRoot.Set(m_pLink, m_pVM, -1);
    sq_pushconsttable(m_pVM);
    m_SharedConstants.Set(m_pLink, m_pVM, -1);
    sq_pop(m_pVM, 2);
    sq_collectgarbage(m_pVM);
    m_pScripting->AddVM(m_ID, this);
    ApplyLimits();
}

CSqScripting::~CSqScripting()
{
    ZASSERT(m_Executing.empty());
    m_pScripting->RemoveVM(this);
    // Environments still held elsewhere let go of their Squirrel values now; afterwards they find the
    // machine gone.
    for (CSqScriptEnvironment* environment : m_Environments)
        environment->ReleaseValues();
    SqClassObjects::ForgetClasses(this, m_pScripting->m_Global);
    m_SharedRoot.Reset();
    m_SharedConstants.Reset();
    m_DefaultErrorHandler.Reset();
    // Whatever still holds Squirrel values from now on finds the machine gone; closing runs the
    // release hooks of the instances left.
    *m_pLink = nullptr;
    sq_close(m_pVM);
}

void CSqScripting::OpenLibraries()
{
    sq_pushroottable(m_pVM);
    SQInteger root = sq_gettop(m_pVM);
    sqstd_register_bloblib(m_pVM);
    sqstd_register_iolib(m_pVM);
    sqstd_register_mathlib(m_pVM);
    sqstd_register_systemlib(m_pVM);
    sqstd_register_stringlib(m_pVM);
    for (const char* name : {"system", "remove", "rename", "loadfile", "dofile", "writeclosuretofile"})
    {
        sq_pushstring(m_pVM, name, -1);
        sq_deleteslot(m_pVM, root, SQFalse);
    }
    ProtectStandardStreams();
    // Every resource shares these classes: none may change them for the others.
    SealClass(m_pVM, root, "blob");
    SealClass(m_pVM, root, "regexp");
    sq_pop(m_pVM, 1);
}

void CSqScripting::ProtectStandardStreams()
{
    // Resources get the standard streams, whose class would open any file of the host, close the
    // server's own streams or block the server reading its console.
    sq_pushroottable(m_pVM);
    sq_pushstring(m_pVM, "file", -1);
    if (SQ_SUCCEEDED(sq_rawget(m_pVM, -2)))
    {
        SQInteger fileClass = sq_gettop(m_pVM);
        ReplaceMember(m_pVM, fileClass, "constructor", SqNativeEntries::RefuseOpen);
        ReplaceMember(m_pVM, fileClass, "close", SqNativeEntries::RefuseClose);
        ReplaceMember(m_pVM, fileClass, "readn", SqNativeEntries::RefuseRead);
        ReplaceMember(m_pVM, fileClass, "readblob", SqNativeEntries::RefuseRead);
        sq_sealclass(m_pVM, fileClass);
        sq_pop(m_pVM, 1);
    }
    sq_pop(m_pVM, 1);
}

bool CSqScripting::DefineClasses()
{
    return SqClassObjects::DefineClasses(this, m_pScripting->m_Global);
}

void CSqScripting::CollectGarbage()
{
    sq_collectgarbage(m_pVM);
}

void CSqScripting::ApplyLimits()
{
    m_TimeLimitMs = m_pScripting->GetLimits().m_TimeLimitMs;
}

CScriptEnvironment* CSqScripting::CreateEnvironment(const char* name)
{
    return new CSqScriptEnvironment(this, name);
}

ReflectedClass* CSqScripting::FindClass(SQUserPointer typeTag) const
{
    auto* reflectedClass = static_cast<const ReflectedClass*>(typeTag);
    return m_Classes.count(reflectedClass) ? const_cast<ReflectedClass*>(reflectedClass) : nullptr;
}

void CSqScripting::UnlinkEnvironment(CSqScriptEnvironment* environment)
{
    auto found = std::find(m_Environments.begin(), m_Environments.end(), environment);
    if (found != m_Environments.end())
        m_Environments.erase(found);
}

CResource* CSqScripting::CurrentResource() const
{
    CSqScriptEnvironment* environment = CurrentEnvironment();
    return environment ? environment->GetResource() : nullptr;
}

bool CSqScripting::BeginCall(CSqScriptEnvironment* environment, CallFrame& frame)
{
    frame.m_bOutermost = m_Executing.empty();
    if (frame.m_bOutermost)
    {
        m_bTimeLimitReported = false;
        m_Watchdog.Begin(m_TimeLimitMs);
        // The script runs in slices, with a look at the clock between two.
        sq_setexecutionbudget(m_pVM, m_TimeLimitMs ? TIME_SLICE_STEPS : 0);
    }
    else if (HasCallExpired())
        return false;
    else
        KeepCurrentTables();
    environment->AddRef();
    m_Executing.push_back(environment);
    Install(environment);
    return true;
}

bool CSqScripting::IsExecuting(const CSqScriptEnvironment* environment) const
{
    return std::find(m_Executing.begin(), m_Executing.end(), environment) != m_Executing.end();
}

void CSqScripting::EndCall(const CallFrame& frame)
{
    KeepCurrentTables();
    CSqScriptEnvironment* environment = m_Executing.back();
    m_Executing.pop_back();
    Install(CurrentEnvironment());
    if (environment->IsDestroyed() && !IsExecuting(environment))
        environment->ReleaseValues();
    if (frame.m_bOutermost)
    {
        m_Watchdog.End();
        // Also ends the refusal of every step after the time ran out.
        sq_setexecutionbudget(m_pVM, 0);
    }
    environment->Release();
}

void CSqScripting::InstallCurrent()
{
    Install(CurrentEnvironment());
}

void CSqScripting::KeepCurrentTables()
{
    CSqScriptEnvironment* environment = CurrentEnvironment();
    if (!environment || !environment->GetRootTable().IsSet())
        return;
    sq_pushroottable(m_pVM);
    environment->GetRootTable().Set(m_pLink, m_pVM, -1);
    sq_pushconsttable(m_pVM);
    environment->GetConstTable().Set(m_pLink, m_pVM, -1);
    sq_pop(m_pVM, 2);
}

void CSqScripting::Install(CSqScriptEnvironment* environment)
{
    // A destroyed environment whose code still runs keeps its tables until it returns.
    bool own = environment && environment->GetRootTable().IsSet();
    (own ? environment->GetRootTable() : m_SharedRoot).Push(m_pVM);
    sq_setroottable(m_pVM);
    (own ? environment->GetConstTable() : m_SharedConstants).Push(m_pVM);
    sq_setconsttable(m_pVM);
    if (!(own ? environment->GetErrorHandler() : m_DefaultErrorHandler).Push(m_pVM))
        sq_pushnull(m_pVM);
    sq_seterrorhandler(m_pVM);
    if (!own || !environment->GetDebugHook().Push(m_pVM))
        sq_pushnull(m_pVM);
    sq_setdebughook(m_pVM);
    // A script may have switched it off; positions in the server's logs need it.
    sq_enabledebuginfo(m_pVM, SQTrue);
}

void CSqScripting::FillArguments(HSQUIRRELVM vm, SQInteger first, SQInteger count, CArgumentArray& arguments)
{
    if (RefillNumbers(vm, first, count, arguments))
        return;
    arguments.Clear();
    for (SQInteger i = 0; i < count; ++i)
        arguments.Append(CreateArgument(vm, first + i, 0));
}

bool CSqScripting::RefillNumbers(HSQUIRRELVM vm, SQInteger first, SQInteger count, CArgumentArray& arguments)
{
    if (static_cast<SQInteger>(arguments.GetCount()) != std::max<SQInteger>(count, 0))
        return false;
    for (SQInteger i = 0; i < count; ++i)
    {
        CArgument* argument = arguments.GetAt(static_cast<size_t>(i));
        // One look at the slot: numbers are held by value.
        HSQOBJECT value;
        if (SQ_FAILED(sq_getstackobj(vm, first + i, &value)))
            return false;
        if (value.type == OT_INTEGER && value.value.integer <= LARGEST_INTEGER_ARGUMENT &&
            argument->GetType() == ARGUMENT_INTEGER)
            static_cast<CArgumentInteger*>(argument)->SetValue(ToInteger(value.value.integer));
        else if (value.type == OT_FLOAT && argument->GetType() == ARGUMENT_FLOAT)
            static_cast<CArgumentFloat*>(argument)->SetValue(value.value.number);
        else
            return false;
    }
    return true;
}

void CSqScripting::PushArgument(const CArgument* argument, HSQUIRRELVM vm)
{
    const ReflectedNamespace& global = m_pScripting->m_Global;
    switch (argument ? argument->GetType() : uint8_t{ARGUMENT_NIL})
    {
    case ARGUMENT_BOOLEAN:
        sq_pushbool(vm, argument->ToBoolean() ? SQTrue : SQFalse);
        return;
    case ARGUMENT_STRING:
    {
        size_t length = 0;
        const char* text = argument->ToString(&length);
        sq_pushstring(vm, text, static_cast<SQInteger>(length));
        return;
    }
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER:
    {
        int64_t value = 0;
        argument->ToNumber(value);
        sq_pushinteger(vm, value);
        return;
    }
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE:
    {
        float value = 0;
        argument->ToNumber(value);
        sq_pushfloat(vm, value);
        return;
    }
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT:
        PushReferenceable(vm, argument->ToObject());
        return;
    case ARGUMENT_VECTOR2D:
        PushValueObject<CVector2D>(vm, global.m_pVec2Class, argument);
        return;
    case ARGUMENT_VECTOR3D:
        PushValueObject<CVector3D>(vm, global.m_pVec3Class, argument);
        return;
    case ARGUMENT_MATRIX4X4:
    {
        ReflectedClass* pMatrix4x4Class = global.m_pMatrix4x4Class;
        ZASSERT(pMatrix4x4Class);
        PushValueObject<CMatrix4x4>(vm, pMatrix4x4Class, argument);
        return;
    }
    case ARGUMENT_ARRAY:
        PushArray(vm, static_cast<const CArgumentArray*>(argument));
        return;
    case ARGUMENT_MAP:
    {
        auto* map = static_cast<const CArgumentMap*>(argument);
        SQInteger capacity = 4;
        while (capacity < static_cast<SQInteger>(map->GetCount()))
            capacity *= 2;
        sq_newtableex(vm, capacity);
        for (const auto& entry : *map)
        {
            sq_pushstring(vm, entry.first.data(), static_cast<SQInteger>(entry.first.size()));
            PushArgument(entry.second, vm);
            sq_newslot(vm, -3, SQFalse);
        }
        return;
    }
    case ARGUMENT_BYTES:
    {
        auto* bytes = static_cast<const CArgumentBytes*>(argument);
        SQUserPointer data = sqstd_createblob(vm, static_cast<SQInteger>(bytes->GetLength()));
        if (!data)
        {
            sq_pushnull(vm);
            return;
        }
        if (bytes->GetLength())
            memcpy(data, bytes->GetData(), bytes->GetLength());
        return;
    }
    case ARGUMENT_FUNCTION:
        PushFunction(vm, argument->ToFunction());
        return;
    case ARGUMENT_SQREF:
        static_cast<const CArgumentSqRef*>(argument)->Push(vm);
        return;
    default:
        sq_pushnull(vm);
        return;
    }
}

void CSqScripting::PushArray(HSQUIRRELVM vm, const CArgumentArray* array)
{
    sq_newarray(vm, 0);
    for (size_t i = 0; i < array->GetCount(); ++i)
    {
        PushArgument(array->GetAt(i), vm);
        sq_arrayappend(vm, -2);
    }
}

void CSqScripting::PushFunction(HSQUIRRELVM vm, CFunction* function)
{
    if (!function)
    {
        sq_pushnull(vm);
        return;
    }
    // A closure of the running resource comes back as itself.
    auto* own = dynamic_cast<CSqFunction*>(function);
    if (own && own->GetEnvironment() && own->GetEnvironment() == CurrentEnvironment() &&
        own->GetClosure().GetMachine() == this)
    {
        own->GetClosure().Push(vm);
        return;
    }
    // Anything else is called where it came from, through a closure that keeps it alive through the
    // instance of its "Function" object.
    if (!function->GetReflectedClass())
        function->SetReflectedClass(m_pScripting->m_pFunctionClass);
    PushReferenceable(vm, function);
    if (sq_gettype(vm, -1) != OT_INSTANCE)
        return;
    sq_newclosure(vm, SqNativeEntries::CallForwarded, 1);
}

template <class T>
void CSqScripting::PushValueObject(HSQUIRRELVM vm, ReflectedClass* valueClass, const CArgument* argument)
{
    CBaseObject* object = valueClass ? Reflection::Construct(m_pScripting, valueClass) : nullptr;
    if (!object)
    {
        sq_pushnull(vm);
        return;
    }
    SetObjectValue<T>(object, argument);
    PushReferenceable(vm, object);
    object->Release();
}

CSqScriptReference* CSqScripting::GetReference(CBaseObject* object)
{
    auto* reference = static_cast<CSqScriptReference*>(object->GetSqScriptReference());
    if (!reference)
    {
        reference = new CSqScriptReference(object, m_pLink);
        object->AddSqScriptReference(reference);
        return reference;
    }
    if (!reference->GetMachine())
        reference->Rebind(m_pLink);
    // Another machine, still alive, speaks for this object.
    return reference->GetMachine() == this ? reference : nullptr;
}

void CSqScripting::PushReferenceable(HSQUIRRELVM vm, CBaseObject* object)
{
    auto* reference = object ? static_cast<CSqScriptReference*>(object->GetSqScriptReference()) : nullptr;
    if (!object || (!reference && !object->GetReflectedClass()))
    {
        sq_pushnull(vm);
        return;
    }
    reference = GetReference(object);
    if (!reference)
    {
        sq_pushnull(vm);
        return;
    }
    if (reference->HasInstance())
    {
        sq_pushobject(vm, reference->GetInstance());
        return;
    }
    ReflectedClass* objectClass = object->GetReflectedClass();
    if (!objectClass || !SqClassObjects::PushClass(vm, m_ID, objectClass))
    {
        sq_pushnull(vm);
        return;
    }
    // An instance made without running the constructor: the object exists already.
    sq_createinstance(vm, -1);
    sq_remove(vm, -2);
    sq_setinstanceup(vm, -1, reference);
    sq_setreleasehook(vm, -1, CSqScriptReference::ReleaseInstance);
    reference->SetInstance(vm, -1);
    object->AddRef();
}

CBaseObject* CSqScripting::GetInstanceObject(HSQUIRRELVM vm, SQInteger index) const
{
    // Only instances whose release hook is the machine's hold a reference as their user pointer.
    if (sq_gettype(vm, index) != OT_INSTANCE ||
        sq_getreleasehook(vm, index) != CSqScriptReference::ReleaseInstance)
        return nullptr;
    SQUserPointer pointer = nullptr;
    sq_getinstanceup(vm, index, &pointer, nullptr);
    auto* reference = static_cast<CSqScriptReference*>(pointer);
    return reference ? reference->GetObject() : nullptr;
}

bool CSqScripting::AttachObject(HSQUIRRELVM vm, SQInteger index, CBaseObject* object)
{
    SQUserPointer typeTag = nullptr;
    ReflectedClass* instanceClass = nullptr;
    if (sq_gettype(vm, index) != OT_INSTANCE || SQ_FAILED(sq_gettypetag(vm, index, &typeTag)) ||
        !(instanceClass = FindClass(typeTag)))
    {
        SetError("the object is not a class instance");
        return false;
    }
    // A constructor or clone called again on an instance that stands for an object already.
    if (sq_getreleasehook(vm, index) == CSqScriptReference::ReleaseInstance)
    {
        SetError("the instance stands for an object already");
        return false;
    }
    ReflectedClass* objectClass = object->GetReflectedClass();
    if (!objectClass)
    {
        SetError("Class not part of reflection");
        return false;
    }
    // A class without a constructor of its own has its parent's, which makes no object of it.
    if (!objectClass->IsA(instanceClass))
    {
        SetError("Class is not constructable");
        return false;
    }
    CSqScriptReference* reference = GetReference(object);
    if (!reference || reference->HasInstance())
    {
        SetError("the object has an instance already");
        return false;
    }
    sq_setinstanceup(vm, index, reference);
    sq_setreleasehook(vm, index, CSqScriptReference::ReleaseInstance);
    reference->SetInstance(vm, index);
    object->AddRef();
    return true;
}

CArgument* CSqScripting::CreateArgument(HSQUIRRELVM vm, SQInteger index)
{
    return CreateArgument(vm, index > 0 ? index : sq_gettop(vm) + index + 1, 0);
}

CArgument* CSqScripting::CreateArgument(HSQUIRRELVM vm, SQInteger index, int depth)
{
    switch (sq_gettype(vm, index))
    {
    case OT_NULL:
        return new CArgument(ARGUMENT_NIL);
    case OT_BOOL:
    {
        SQBool value = SQFalse;
        sq_getbool(vm, index, &value);
        return new CArgumentBoolean(value != SQFalse);
    }
    case OT_INTEGER:
    {
        SQInteger value = 0;
        sq_getinteger(vm, index, &value);
        if (value > LARGEST_INTEGER_ARGUMENT)
            return new CArgumentLongInteger(value);
        return new CArgumentInteger(ToInteger(value));
    }
    case OT_FLOAT:
    {
        SQFloat value = 0;
        sq_getfloat(vm, index, &value);
        return new CArgumentFloat(value);
    }
    case OT_STRING:
    {
        const SQChar* text = nullptr;
        SQInteger length = 0;
        sq_getstringandsize(vm, index, &text, &length);
        return new CArgumentString(text, static_cast<size_t>(length));
    }
    case OT_ARRAY:
        return CreateArrayArgument(vm, index, depth);
    case OT_CLOSURE:
    {
        auto* function = new CSqFunction(m_pLink, vm, index, CurrentEnvironment());
        auto* argument = new CArgumentFunction(function);
        function->Release();
        return argument;
    }
    case OT_INSTANCE:
    {
        SQUserPointer data = nullptr;
        if (SQ_SUCCEEDED(sqstd_getblob(vm, index, &data)))
        {
            SQInteger size = sqstd_getblobsize(vm, index);
            return new CArgumentBytes(static_cast<const uint8_t*>(data),
                                      static_cast<size_t>(std::max<SQInteger>(size, 0)));
        }
        sq_reseterror(vm);
        return Reflection::ToArgument(GetInstanceObject(vm, index), m_pScripting);
    }
    default:
        return new CArgumentSqRef(m_pLink, vm, index, CurrentEnvironment());
    }
}

CArgument* CSqScripting::CreateArrayArgument(HSQUIRRELVM vm, SQInteger index, int depth)
{
    // An array inside itself, or nesting beyond the limit, cannot be converted.
    if (depth >= MAX_ARRAY_DEPTH)
        return nullptr;
    HSQOBJECT handle;
    sq_getstackobj(vm, index, &handle);
    const void* array = handle.value.object;
    for (int i = 0; i < depth; ++i)
    {
        if (m_rgConvertingArrays[i] == array)
            return nullptr;
    }
    m_rgConvertingArrays[depth] = array;
    SQInteger size = sq_getsize(vm, index);
    auto* result = new CArgumentArray(static_cast<size_t>(std::max<SQInteger>(size, 0)));
    for (SQInteger i = 0; i < size; ++i)
    {
        sq_pushinteger(vm, i);
        if (SQ_FAILED(sq_rawget(vm, index)))
        {
            result->Append(new CArgument(ARGUMENT_UNDEFINED));
            continue;
        }
        CArgument* element = CreateArgument(vm, sq_gettop(vm), depth + 1);
        result->Append(element ? element : new CArgument(ARGUMENT_UNDEFINED));
        sq_pop(vm, 1);
    }
    return result;
}

void CSqScripting::Print(HSQUIRRELVM, const SQChar* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    GLogMessage(LOG_INFO, "%s", buffer);
}

void CSqScripting::PrintError(HSQUIRRELVM, const SQChar* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    GLogMessage(LOG_ERROR, "%s", buffer);
}

void CSqScripting::ReportCompileError(HSQUIRRELVM, const SQChar* description, const SQChar* source,
                                      SQInteger line, SQInteger column)
{
    GLogMessage(LOG_ERROR, "sqvm: '%s' (Ln:%d Col:%d) : %s.", source, static_cast<int>(line),
                static_cast<int>(column), description);
}

void CSqScripting::ReportUnlogged(HSQUIRRELVM thread, uint64_t loggedBefore)
{
    CSqScriptEnvironment* environment = CurrentEnvironment();
    // A script that installed a handler of its own, or none, decides itself; a call past its time
    // limit was reported when the time ran out.
    const HSQOBJECT& handler =
        environment ? environment->GetErrorHandler().Get() : m_DefaultErrorHandler.Get();
    if (m_LoggedErrors != loggedBefore || HasCallExpired() || !environment ||
        handler.type != OT_NATIVECLOSURE || handler.value.object != m_DefaultErrorHandler.Get().value.object)
        return;
    sq_getlasterror(thread);
    const SQChar* message = nullptr;
    if (SQ_SUCCEEDED(sq_getstring(thread, -1, &message)))
        GLogMessage(LOG_ERROR, "sqvm: %s.", message);
    sq_pop(thread, 1);
}

SQInteger CSqScripting::ReportRuntimeError(HSQUIRRELVM vm)
{
    FromVM(vm)->m_LoggedErrors++;
    const SQChar* message = nullptr;
    if (sq_gettop(vm) >= 2 && SQ_SUCCEEDED(sq_getstring(vm, 2, &message)))
        GLogMessage(LOG_ERROR, "sqvm: %s.", message);
    // Level 0 is this handler.
    DumpStack(vm, 1);
    return 0;
}

void CSqScripting::DumpStack(HSQUIRRELVM vm, SQInteger firstLevel)
{
    GLogMessage(LOG_ERROR, "Stack Dump:");
    SQStackInfos info;
    SQInteger level = firstLevel;
    for (; SQ_SUCCEEDED(sq_stackinfos(vm, level, &info)); ++level)
    {
        if (level - firstLevel == MAX_DUMPED_LEVELS)
            break;
        GLogMessage(LOG_ERROR, "[%d]: function [%s()] %s line [%d]\n",
                    static_cast<int>(level - firstLevel + 1),
                    info.funcname ? info.funcname : "unknown_function",
                    info.source ? info.source : "unknown_source_file", static_cast<int>(info.line));
    }
    SQInteger more = 0;
    while (SQ_SUCCEEDED(sq_stackinfos(vm, level + more, &info)))
        ++more;
    if (more)
        GLogMessage(LOG_ERROR, "... %d more levels", static_cast<int>(more));
}

SQRESULT CSqScripting::CheckTime(HSQUIRRELVM vm)
{
    CSqScripting* machine = FromVM(vm);
    if (!machine->HasCallExpired())
        return SQ_OK;
    CSqScriptEnvironment* environment = machine->CurrentEnvironment();
    char message[512];
    snprintf(message, sizeof(message), "resource '%s' ran past its time limit of %u ms",
             environment ? environment->GetName().c_str() : "", machine->m_Watchdog.GetCallLimit());
    // Reported once, where the script was when the time ran out: its error handler cannot run now.
    if (!machine->m_bTimeLimitReported)
    {
        machine->m_bTimeLimitReported = true;
        GLogMessage(LOG_ERROR, "sqvm: %s.", message);
        DumpStack(vm, 0);
    }
    return sq_throwerror(vm, message);
}
} // namespace Zenthic3D
