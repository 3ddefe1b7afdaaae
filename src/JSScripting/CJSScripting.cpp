/*
 * Hosts the JavaScript engine for the scripting layer. StartEngine makes one context on the first
 * CreateEnvironment and builds a frozen shared realm that holds the class prototypes, constructors
 * and wrappers. Each resource then gets its own realm in the same compartment. Script calls run
 * inside CFrame scopes: the outermost frame starts the watchdog, and when it closes it drains
 * promise jobs. Values cross through GetJSValue and PushObject toward scripts and AddJSValue
 * toward natives, and errors are stolen from the context and logged by Report. ShutDownEngine must
 * drop every holder, link and class root before the final collection and the context's
 * destruction.
 */
#include <JSScripting/CArgumentJSValue.h>
#include <JSScripting/CJSFunction.h>
#include <JSScripting/CJSJobQueue.h>
#include <JSScripting/CJSReferenceable.h>
#include <JSScripting/CJSRootHolder.h>
#include <JSScripting/CJSScriptEnvironment.h>
#include <JSScripting/CJSScripting.h>
#include <JSScripting/JSNativeEntries.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentFunction.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CDefineHandlers.h>
#include <Engine/CNativeState.h>
#include <Engine/CObjectValue.h>
#include <Engine/CScriptWatchdog.h>
#include <Engine/CScripting.h>
#include <Engine/CTextReader.h>
#include <Engine/Context.h>
#include <Engine/LastError.h>
#include <Engine/Reflection.h>
#include <Engine/ZenthicAssert.h>

#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/CompilationAndEvaluation.h>
#include <js/ContextOptions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/PropertyDescriptor.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <jsfriendapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Zenthic3D
{
namespace
{
// Deep recursion in scripts must end in an error long before the 8 MiB main-thread stack is used up.
constexpr size_t NATIVE_STACK_QUOTA = 2 * 1024 * 1024;
// Arrays nested deeper than this (a cycle, say) reach native code as script values.
constexpr int MAX_ARRAY_DEPTH = 64;
// PushObject tries this many times to create a wrapper; each failed try's pending exception is
// cleared, except after the last try.
constexpr int WRAPPER_ATTEMPTS = 10;

// One class for every global, both the shared one and each resource's, with the default global
// hooks.
const JSClass g_GlobalClass = {"Global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr,
                               nullptr};

// Objects of the shared realm that no global property leads to and that the engine makes on first use;
// made here so that they are frozen with the rest.
const char INTRINSIC_SOURCE[] = "'use strict';"
                                "[function* () {}, async function () {}, async function* () {},"
                                " [][Symbol.iterator](), new Map()[Symbol.iterator](),"
                                " new Set()[Symbol.iterator](), ''[Symbol.iterator](),"
                                " /(?:)/[Symbol.matchAll]('')]";

// The engine starts once per process and shuts down at exit, after the last context has gone.
bool InitialiseEngine()
{
    // Initialisation is tried once per process; later calls repeat the logged failure without
    // retrying.
    static bool s_bTried = false;
    static const char* s_pszFailure = nullptr;
    if (!s_bTried)
    {
        s_bTried = true;
        // Null on success, otherwise a message that is kept for every later call.
        s_pszFailure = JS_InitWithFailureDiagnostic();
        if (!s_pszFailure)
            std::atexit([] { JS_ShutDown(); });
    }
    if (s_pszFailure)
        GLogMessage(LOG_ERROR, "%s", s_pszFailure);
    return s_pszFailure == nullptr;
}

// Resource realms store their environment as the realm private, set in CreateEnvironment and
// cleared in DestroyRealm; this code sets none for the shared realm, so the result is null there.
CJSScriptEnvironment* GetRealmEnvironment(JS::Realm* realm)
{
    return realm ? static_cast<CJSScriptEnvironment*>(JS::GetRealmPrivate(realm)) : nullptr;
}

// The engine's "x" of a "Vec2" or "Vec3" is also its element 0, "y" element 1 and "z" element 2.
const char* GetIndexAlias(const ReflectedClass& reflectedClass, const std::string& propertyName)
{
    // Example: for Vec3 and "y", strchr finds 'y' at offset 1 of "xyz" and "1" is returned; "w", a
    // name of two characters or any other class gives null.
    if ((reflectedClass.GetName() != "Vec2" && reflectedClass.GetName() != "Vec3") ||
        propertyName.size() != 1)
        return nullptr;
    static const char* const INDICES[] = {"0", "1", "2"};
    const char* components = reflectedClass.GetName() == "Vec2" ? "xy" : "xyz";
    const char* found = strchr(components, propertyName[0]);
    return found ? INDICES[found - components] : nullptr;
}
} // namespace

CJSScripting::CJSScripting(CScripting* scripting)
    : m_pScripting(scripting), m_ID(CScripting::GetVMID("SpiderMonkey")),
      m_FunctionForwarder("", "", Reflection::FunctionCallback)
{
    // The engine itself is not started here; StartEngine runs lazily from CreateEnvironment.
    m_pScripting->AddVM(m_ID, this);
    // Only the memory ceiling is taken from the limits now; the time limit is read again at each
    // outermost call in StartCall.
    ApplyLimits();
}

void CJSScripting::ApplyLimits()
{
    m_MemoryCeiling.SetLimit(m_pScripting->GetLimits().m_MemoryLimitBytes);
}

CJSScripting::~CJSScripting()
{
    // Leaves the VM table first, then tears down the context only if StartEngine made one.
    m_pScripting->RemoveVM(this);
    if (m_pContext)
        ShutDownEngine();
}

CJSScripting* CJSScripting::FromContext(JSContext* context)
{
    // StartEngine stores this object as the context private, so static engine callbacks find it
    // here.
    return static_cast<CJSScripting*>(JS_GetContextPrivate(context));
}

// Engine start and shutdown.

bool CJSScripting::StartEngine()
{
    // Idempotent: a running context is reused.
    if (m_pContext)
        return true;
    if (!InitialiseEngine())
        return false;
    m_pContext = JS_NewContext(MAX_HEAP_BYTES);
    if (!m_pContext)
    {
        GLogMessage(LOG_ERROR, "%s", "Unable to create the JavaScript context");
        return false;
    }
    // Must precede every callback below, since they all reach this object through FromContext.
    JS_SetContextPrivate(m_pContext, this);
    // WebAssembly memories are made outside every count and reach gigabytes.
    JS::ContextOptionsRef(m_pContext).setWasm(false);
    JS_SetGCParameter(m_pContext, JSGC_MAX_NURSERY_BYTES, MAX_NURSERY_BYTES);
    // Wrapper links rely on a collection finalising every dead wrapper before scripts run again.
    JS_SetGCParameter(m_pContext, JSGC_INCREMENTAL_GC_ENABLED, 0);
    JS_SetNativeStackQuota(m_pContext, NATIVE_STACK_QUOTA);
    // On expiry the watchdog only requests an interrupt; InterruptScript then decides whether the
    // running script stops.
    m_pWatchdog =
        std::make_unique<CScriptWatchdog>([context = m_pContext] { JS_RequestInterruptCallback(context); });
    if (!JS_AddInterruptCallback(m_pContext, InterruptScript))
    {
        // ShutDownEngine resets m_pContext to null, so a later call can start again from the
        // beginning.
        ShutDownEngine();
        return false;
    }
    // Promise jobs go to this queue; RunPendingJobs runs them once the outermost frame closes.
    m_pJobQueue = std::make_unique<CJSJobQueue>(this, m_pContext);
    JS::SetJobQueue(m_pContext, m_pJobQueue.get());
    // Static so the table outlives the context that points at it; only the code-generation check
    // is given.
    static const JSSecurityCallbacks s_SecurityCallbacks = {AllowCodeGeneration, nullptr};
    JS_SetSecurityCallbacks(m_pContext, &s_SecurityCallbacks);
    // TrackRejection receives this object as its data pointer.
    JS::SetPromiseRejectionTrackerCallback(m_pContext, TrackRejection, this);
    // The realm's own reference on its environment is returned when the collector destroys that
    // realm.
    JS::SetDestroyRealmCallback(m_pContext, DestroyRealm);
    // Lets each wrapper link follow or drop its weak wrapper pointer after collections; removed
    // again in ShutDownEngine.
    JS_AddWeakPointerZonesCallback(m_pContext, UpdateWeakPointers, this);
    // Self-hosted code and the shared global are both required before any class or environment can
    // be made.
    if (!JS::InitSelfHostedCode(m_pContext) || !CreateSharedGlobal())
    {
        GLogMessage(LOG_ERROR, "%s", "Unable to start the JavaScript engine");
        ShutDownEngine();
        return false;
    }
    // Classes requested before the engine existed are defined now; a failure is logged but the
    // start still succeeds.
    if (m_bDefineClassesRequested && !DefineClassesNow())
        HandleError();
    return true;
}

bool CJSScripting::CreateSharedGlobal()
{
    JS::RealmOptions options;
    // The shared global fires the new-global hook at once, unlike resource globals, which fire it
    // only after their setup.
    JS::RootedObject global(m_pContext, JS_NewGlobalObject(m_pContext, &g_GlobalClass, nullptr,
                                                           JS::FireOnNewGlobalHook, options));
    if (!global)
        return false;
    // Rooted as a member so it lives as long as the context; CreateEnvironment places every
    // resource global in its compartment.
    m_SharedGlobal.emplace(m_pContext, global);
    JSAutoRealm enter(m_pContext, global);
    // A plain object in the shared realm that DefineClass passes to each class's Initialise.
    JS::RootedObject holder(m_pContext, JS_NewPlainObject(m_pContext));
    if (!holder)
        return false;
    m_ClassHolder.emplace(m_pContext, holder);
    // The root of the class tree: DefineClass makes it the parent of every reflected class that
    // has no parent of its own.
    m_pReferenceableClass = std::make_unique<CJSScriptingClass>(this, nullptr, "Referenceable", nullptr);
    // Freezing comes last so it covers the standard classes, the memory ceiling and the sealed
    // Referenceable prototype made before it.
    return JS::InitRealmStandardClasses(m_pContext) && CJSMemoryCeiling::Install(m_pContext) &&
           m_pReferenceableClass->Initialise(m_pContext, holder) &&
           m_pReferenceableClass->SealPrototype(m_pContext) && FreezeSharedRealm(global);
}

bool CJSScripting::FreezeSharedRealm(JS::HandleObject global)
{
    // Every wrapper and every native function lives here: a change to any object of this realm would
    // be seen by every resource.
    JS::CompileOptions options(m_pContext);
    // Labels errors raised while evaluating the intrinsics source.
    options.setFileAndLine("shared", 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    JS::RootedValue intrinsics(m_pContext);
    // The size drops the array's terminating NUL; the text can be borrowed because the array is
    // static.
    if (!source.init(m_pContext, INTRINSIC_SOURCE, sizeof(INTRINSIC_SOURCE) - 1,
                     JS::SourceOwnership::Borrowed) ||
        !JS::Evaluate(m_pContext, options, source, &intrinsics) || !intrinsics.isObject())
        return false;
    // The evaluated array keeps the lazily made intrinsics reachable, so the walk freezes them and
    // their prototypes.
    JS::RootedObject roots(m_pContext, &intrinsics.toObject());
    // The intrinsics go first; the walk of the global then skips whatever is already frozen.
    return FreezeShared(m_pContext, roots) && FreezeShared(m_pContext, global);
}

// Iterative walk from root: each ordinary object is frozen and its prototype plus every own
// property's object value, getter and setter is queued. A wrapper gets only an immutable prototype
// and keeps its properties mutable; reach never queues one, so this applies only when root is
// itself a wrapper.
bool CJSScripting::FreezeShared(JSContext* context, JS::HandleObject root)
{
    JS::RootedObjectVector pending(context);
    // Fails only when the append runs out of memory; null and wrappers succeed without being
    // queued.
    auto reach = [&pending](JSObject* object)
    { return !object || CJSScriptingClass::IsWrapper(object) || pending.append(object); };
    if (!pending.append(root))
        return false;
    JS::RootedObject object(context);
    JS::RootedObject prototype(context);
    JS::RootedIdVector keys(context);
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> descriptor(context);
    while (!pending.empty())
    {
        object = pending.back();
        pending.popBack();
        if (CJSScriptingClass::IsWrapper(object))
        {
            bool fixed = false;
            if (!JS_SetImmutablePrototype(context, object, &fixed))
                return false;
        }
        else
        {
            // Frozen objects have been walked already.
            bool extensible = false;
            if (!JS_IsExtensible(context, object, &extensible))
                return false;
            if (!extensible)
                continue;
            // Freezing before queueing the prototype and properties means a cycle back to this
            // object stops at the extensibility check.
            if (!JS_FreezeObject(context, object) || !JS_GetPrototype(context, object, &prototype) ||
                !reach(prototype))
                return false;
        }
        keys.clear();
        // Own keys only, including non-enumerable ones and symbols, so every own value is reached.
        if (!js::GetPropertyKeys(context, object, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &keys))
            return false;
        for (size_t index = 0; index < keys.length(); ++index)
        {
            if (!JS_GetOwnPropertyDescriptorById(context, object, keys[index], &descriptor))
                return false;
            // A key with no own descriptor has nothing to follow and is skipped.
            if (descriptor.isNothing())
                continue;
            const JS::PropertyDescriptor& found = *descriptor;
            // Accessors queue their getter and setter functions; data properties queue only object
            // values, since primitives cannot be frozen further.
            if (found.isAccessorDescriptor()
                    ? !reach(found.hasGetter() ? found.getter() : nullptr) ||
                          !reach(found.hasSetter() ? found.setter() : nullptr)
                    : found.hasValue() && found.value().isObject() && !reach(&found.value().toObject()))
                return false;
        }
    }
    return true;
}

void CJSScripting::ShutDownEngine()
{
    // The watchdog goes first so it cannot request an interrupt on a context that is being torn
    // down.
    m_pWatchdog.reset();
    // Every root goes before the context; what still holds one is left detached and fails its calls.
    while (m_pHolders)
        m_pHolders->Detach();
    // Links drop their roots but stay alive until after the collection below.
    for (CJSReferenceable* link : m_Attachments)
        link->ReleaseRoot();
    // Classes are removed from the back, each cleared from its reflected class's user-data slot
    // before it is deleted.
    while (!m_Classes.empty())
    {
        m_Classes.back()->ClearSlot();
        delete m_Classes.back();
    }
    // Only unrooted here; the object itself is freed after the collection.
    if (m_pReferenceableClass)
        m_pReferenceableClass->ReleaseRoots();
    m_ClassHolder.reset();
    m_SharedGlobal.reset();
    // The queue is detached from the context before it is freed.
    JS::SetJobQueue(m_pContext, nullptr);
    m_pJobQueue.reset();
    // Finalises every wrapper: objects only their wrappers kept go with them, the others lose the link.
    JS_GC(m_pContext);
    while (!m_Attachments.empty())
    {
        CJSReferenceable* link = *m_Attachments.begin();
        // A link whose wrapper survived still points at its native object, which drops its script
        // reference before the link goes.
        if (link->GetObject())
            link->GetObject()->RemoveJSScriptReference();
        delete link;
    }
    m_pReferenceableClass.reset();
    // The callback's data pointer is this object, so it is removed before the context is
    // destroyed.
    JS_RemoveWeakPointerZonesCallback(m_pContext, UpdateWeakPointers);
    JS_DestroyContext(m_pContext);
    // Null marks the engine as stopped; StartEngine can make a fresh context later.
    m_pContext = nullptr;
}

void CJSScripting::LinkHolder(CJSRootHolder* holder)
{
    // Pushes at the head of an intrusive doubly linked list; ShutDownEngine detaches holders from
    // the head until m_pHolders is null.
    holder->m_pNextHolder = m_pHolders;
    if (m_pHolders)
        m_pHolders->m_pPreviousHolder = holder;
    m_pHolders = holder;
}

void CJSScripting::UnlinkHolder(CJSRootHolder* holder)
{
    // A holder without a predecessor is the head, so the head moves to its successor.
    if (holder->m_pPreviousHolder)
        holder->m_pPreviousHolder->m_pNextHolder = holder->m_pNextHolder;
    else
        m_pHolders = holder->m_pNextHolder;
    if (holder->m_pNextHolder)
        holder->m_pNextHolder->m_pPreviousHolder = holder->m_pPreviousHolder;
    // Cleared so the holder carries no stale neighbours.
    holder->m_pPreviousHolder = holder->m_pNextHolder = nullptr;
}

void CJSScripting::ForgetClass(CJSScriptingClass* scriptingClass,
                               std::unique_ptr<CJSScriptingClass::tDescription> description)
{
    // Removes every occurrence of the class from m_Classes.
    m_Classes.erase(std::remove(m_Classes.begin(), m_Classes.end(), scriptingClass), m_Classes.end());
    // The description is kept in m_RetiredDescriptions for the life of this object rather than
    // freed.
    m_RetiredDescriptions.push_back(std::move(description));
}

// Engine callbacks.

bool CJSScripting::InterruptScript(JSContext* context)
{
    CJSScripting* scripting = FromContext(context);
    // Returning true lets the script continue; returning false ends it without an exception, which
    // HandleError then treats as a timeout.
    if (!scripting->IsOutOfTime())
        return true;
    // Whatever the outermost call runs after this script, up to its return, is ended too.
    JS_RequestInterruptCallback(context);
    // The realm running at the interrupt names the resource; outside any resource realm the
    // innermost frame's environment is named.
    CJSScriptEnvironment* environment = GetRealmEnvironment(JS::GetCurrentRealmOrNull(context));
    scripting->ReportOutOfTime(environment ? environment : scripting->GetCurrentEnvironment());
    return false;
}

void CJSScripting::ReportOutOfTime(CJSScriptEnvironment* environment)
{
    // Logs once per outermost call: StartCall clears the flag, so the repeated interrupts that
    // unwind the rest of the call log nothing more.
    if (m_bTimeLimitReported)
        return;
    m_bTimeLimitReported = true;
    GLogMessage(LOG_ERROR, "script in resource %s ran past its time limit of %u ms",
                environment ? environment->GetName().c_str() : "(none)",
                m_pScripting->GetLimits().m_TimeLimitMs);
    JS::AutoFilename fileName;
    unsigned line = 0;
    unsigned column = 0;
    // The location is logged only when the engine can name a scripted caller with a file.
    if (JS::DescribeScriptedCaller(m_pContext, &fileName, &line, &column) && fileName.get())
        GLogMessage(LOG_ERROR, "File: %s Line: %u Column: %u", fileName.get(), line, column);
}

bool CJSScripting::AllowCodeGeneration(JSContext* context, JS::RuntimeCode, JS::HandleString)
{
    // Code compiled in the shared realm would reach its global; resources reach its Function
    // constructor through any native function.
    return JS::CurrentGlobalOrNull(context) != FromContext(context)->GetSharedGlobal();
}

void CJSScripting::UpdateWeakPointers(JSTracer* tracer, void* data)
{
    // Each link updates its own weak wrapper pointer with the tracer.
    for (CJSReferenceable* link : static_cast<CJSScripting*>(data)->m_Attachments)
        link->UpdateWeakPointer(tracer);
}

void CJSScripting::DestroyRealm(JS::GCContext*, JS::Realm* realm)
{
    if (CJSScriptEnvironment* environment = GetRealmEnvironment(realm))
    {
        // The private is cleared before release so a second call for the same realm finds nothing;
        // ReleaseRealm drops the reference CreateEnvironment gave the realm, and that may delete
        // the environment.
        JS::SetRealmPrivate(realm, nullptr);
        environment->ReleaseRealm();
    }
}

void CJSScripting::TrackRejection(JSContext* context, bool, JS::HandleObject promise,
                                  JS::PromiseRejectionHandlingState, void* data)
{
    // Any exception in flight is saved and restored around the report so logging does not disturb
    // it.
    JS::AutoSaveExceptionState saved(context);
    JS::RootedValue reason(context, JS::GetPromiseResult(promise));
    // Every call logs the promise's result, whatever the handled flag and handling state say.
    static_cast<CJSScripting*>(data)->HandleError(reason);
}

// Classes and environments.

bool CJSScripting::DefineClasses()
{
    // Before the engine starts, only the request is recorded and true returned; StartEngine then
    // defines the classes.
    if (!m_pContext)
    {
        m_bDefineClassesRequested = true;
        return true;
    }
    if (DefineClassesNow())
        return true;
    HandleError();
    return false;
}

bool CJSScripting::DefineClassesNow()
{
    // Classes are made in the shared realm, so every resource shares their prototypes and
    // constructors.
    JSAutoRealm enter(m_pContext, GetSharedGlobal());
    return DefineNamespaceClasses(m_pScripting->m_Global);
}

// A namespace's classes come before its child namespaces; the first failure stops the walk with an
// exception pending.
bool CJSScripting::DefineNamespaceClasses(const ReflectedNamespace& reflectedNamespace)
{
    for (const auto& reflectedClass : reflectedNamespace.GetClasses())
    {
        if (!DefineClass(reflectedClass.get()))
            return false;
    }
    for (const auto& child : reflectedNamespace.GetNamespaces())
    {
        if (!DefineNamespaceClasses(*child))
            return false;
    }
    return true;
}

CJSScriptingClass* CJSScripting::DefineClass(ReflectedClass* reflectedClass)
{
    // Memoised through the reflected class's user data, so a class is made only once however often
    // it is reached.
    if (CJSScriptingClass* existing = GetClass(reflectedClass))
        return existing;
    // Recursion defines every ancestor before its child; a null result means an exception is
    // already pending.
    CJSScriptingClass* pParent =
        reflectedClass->GetParent() ? DefineClass(reflectedClass->GetParent()) : m_pReferenceableClass.get();
    if (!pParent)
        return nullptr;
    // The child's prototype chains to the parent's, so the parent's must already exist.
    if (!pParent->GetPrototype())
    {
        _GShowAssert("pParent->m_pPrototype", __FILE__, __func__, __LINE__);
        JS_ReportErrorUTF8(m_pContext, "no parent prototype");
        return nullptr;
    }
    // The slot is keyed by this VM's id with DestroySlot as its cleanup; null means the reflected
    // class has no room left.
    void** slot = reflectedClass->AddUserData(m_ID, CJSScriptingClass::DestroySlot);
    if (!slot)
    {
        JS_ReportErrorUTF8(m_pContext, "No room for the class %s", reflectedClass->GetName().c_str());
        return nullptr;
    }
    // Stored in the slot and in m_Classes before Initialise, so ShutDownEngine deletes the class
    // even when a later step fails.
    auto* scriptingClass =
        new CJSScriptingClass(this, reflectedClass, reflectedClass->GetName().c_str(), pParent);
    *slot = scriptingClass;
    scriptingClass->SetSlot(slot);
    m_Classes.push_back(scriptingClass);
    JS::RootedObject holder(m_pContext, m_ClassHolder->get());
    if (!scriptingClass->Initialise(m_pContext, holder))
        return nullptr;
    for (const auto& method : reflectedClass->GetFunctions())
    {
        if (!scriptingClass->AddMethod(m_pContext, *method))
            return nullptr;
    }
    for (const auto& property : reflectedClass->GetProperties())
    {
        // Vec2 and Vec3 components are also given their index alias, so "x" is reachable as "0" as
        // well.
        if (!scriptingClass->AddProperty(m_pContext, *property,
                                         GetIndexAlias(*reflectedClass, property->m_Name)))
            return nullptr;
    }
    // Sealed only after every method and property is on the prototype.
    return scriptingClass->SealPrototype(m_pContext) ? scriptingClass : nullptr;
}

CJSScriptingClass* CJSScripting::GetClass(const ReflectedClass* reflectedClass) const
{
    return static_cast<CJSScriptingClass*>(reflectedClass->GetUserData(m_ID));
}

CScriptEnvironment* CJSScripting::CreateEnvironment(const char* name)
{
    if (!StartEngine())
        return nullptr;
    JS::RealmOptions options;
    // The resource global shares the compartment of the shared global, so objects of the shared
    // realm reach it directly.
    options.creationOptions().setExistingCompartment(GetSharedGlobal());
    JS::RootedObject global(m_pContext, JS_NewGlobalObject(m_pContext, &g_GlobalClass, nullptr,
                                                           JS::DontFireOnNewGlobalHook, options));
    if (!global)
    {
        // No realm is entered on this failure, so the error is reported from the shared realm.
        JSAutoRealm enter(m_pContext, GetSharedGlobal());
        HandleError();
        return nullptr;
    }
    // One reference for the resource, one for the realm.
    auto* environment = new CJSScriptEnvironment(this, name);
    environment->AddRef();
    // Stored before setup so InterruptScript and DestroyRealm find the environment even when setup
    // fails.
    JS::SetRealmPrivate(JS::GetObjectRealmOrNull(global), environment);
    environment->SetGlobal(m_pContext, global);
    JSAutoRealm enter(m_pContext, global);
    // On failure Destroy drops the resource's reference; the realm's goes when the collector
    // destroys the realm.
    if (!InitialiseEnvironment(global))
    {
        HandleError();
        environment->Destroy();
        return nullptr;
    }
    JS_FireOnNewGlobalObject(m_pContext, global);
    return environment;
}

bool CJSScripting::InitialiseEnvironment(JS::HandleObject global)
{
    // Runs in the new global's realm; "global" becomes a non-enumerable reference to the global
    // itself, and Reflect.parse, collectGarbage, the console, the constants and the reflected
    // namespace follow.
    return JS_DefineProperty(m_pContext, global, "global", global, 0) &&
           JS::InitRealmStandardClasses(m_pContext) && CJSMemoryCeiling::Install(m_pContext) &&
           JS_InitReflectParse(m_pContext, global) &&
           JS_DefineFunction(m_pContext, global, "collectGarbage", JSNativeEntries::CollectGarbage, 0, 0) &&
           JSNativeEntries::DefineConsole(m_pContext, global) && DefineConstants(global) &&
           ExposeNamespace(global, m_pScripting->m_Global);
}

bool CJSScripting::DefineConstants(JS::HandleObject global)
{
    // Without define handlers there are no constants, and the step succeeds.
    if (!m_pScripting->m_pDefineHandlers)
        return true;
    for (const IntDefine& define : m_pScripting->m_pDefineHandlers->GetDefines())
    {
        // Unsigned values become doubles so large ones keep their value; for example 4000000000
        // does not fit an int32 but is exact as a double. Each constant is read-only.
        JS::RootedValue value(m_pContext, define.m_bUnsigned ? JS::NumberValue(define.GetUnsigned())
                                                             : JS::Int32Value(define.GetSigned()));
        if (!JS_DefineProperty(m_pContext, global, define.m_Name.c_str(), value, JSPROP_READONLY))
            return false;
    }
    return true;
}

bool CJSScripting::ExposeNamespace(JS::HandleObject target, const ReflectedNamespace& reflectedNamespace)
{
    for (const auto& reflectedClass : reflectedNamespace.GetClasses())
    {
        CJSScriptingClass* scriptingClass = GetClass(reflectedClass.get());
        // A reflected class that was never defined has no scripting class and is skipped without
        // error.
        JS::RootedObject constructor(m_pContext, scriptingClass ? scriptingClass->GetConstructor() : nullptr);
        // Constructors live in the shared realm; wrapping gives the form seen from the target's
        // realm before it is defined there.
        if (constructor &&
            (!JS_WrapObject(m_pContext, &constructor) ||
             !JS_DefineProperty(m_pContext, target, reflectedClass->GetName().c_str(), constructor, 0)))
            return false;
    }
    for (const auto& function : reflectedNamespace.GetFunctions())
    {
        // Each namespace function becomes a native function that dispatches through CallFunction
        // with its own user data.
        if (!JSNativeEntries::DefineFunction(m_pContext, target, JSNativeEntries::CallFunction,
                                             function->m_Function, function->m_pUserData))
            return false;
    }
    for (const auto& property : reflectedNamespace.GetProperties())
    {
        // Namespace properties become accessors routed through the same entry point.
        if (!JSNativeEntries::DefineAccessor(m_pContext, target, JSNativeEntries::CallFunction, *property,
                                             property->m_Name.c_str()))
            return false;
    }
    for (const auto& child : reflectedNamespace.GetNamespaces())
    {
        JS::RootedObject object(m_pContext, JS_NewPlainObject(m_pContext));
        // A child namespace becomes one plain object under its name and, when one is set, also
        // under its alternate name.
        if (!object || !JS_DefineProperty(m_pContext, target, child->GetName().c_str(), object, 0) ||
            (!child->GetAlternateName().empty() &&
             !JS_DefineProperty(m_pContext, target, child->GetAlternateName().c_str(), object, 0)) ||
            !ExposeNamespace(object, *child))
            return false;
    }
    return true;
}

void CJSScripting::CollectGarbage()
{
    // Does nothing before the engine starts.
    if (m_pContext)
        JS_GC(m_pContext);
}

// Running scripts.

CJSScripting::CFrame::CFrame(CJSScripting* scripting, CJSScriptEnvironment* environment)
    : m_pScripting(scripting), m_pEnvironment(environment), m_pOuter(scripting->m_pFrames)
{
    // Keeps the environment alive while its script runs, even if Destroy is called from inside
    // that script.
    if (m_pEnvironment)
        m_pEnvironment->AddRef();
    // Frames form a stack through m_pOuter; the innermost one answers GetCurrentEnvironment.
    m_pScripting->m_pFrames = this;
    // Calls made by promise jobs belong to the call that left the jobs.
    if (m_pScripting->m_FrameCount++ == 0 && !m_pScripting->m_bRunningJobs)
        m_pScripting->StartCall();
}

CJSScripting::CFrame::~CFrame()
{
    // Frames must close in reverse order of creation, as scoped objects do.
    m_pScripting->m_pFrames = m_pOuter;
    // Promise jobs run once the outermost script call has returned.
    if (--m_pScripting->m_FrameCount == 0 && !m_pScripting->m_bRunningJobs)
    {
        // Jobs run before EndCall, so they count against the same call's time limit; their own
        // frames start and end no call because m_bRunningJobs is set.
        m_pScripting->RunPendingJobs();
        m_pScripting->EndCall();
    }
    if (m_pEnvironment)
        m_pEnvironment->Release();
}

void CJSScripting::StartCall()
{
    // Each outermost call may report its own timeout once.
    m_bTimeLimitReported = false;
    // The limit is read at every outermost call, so a changed limit applies to the next call.
    if (m_pWatchdog)
        m_pWatchdog->Begin(m_pScripting->GetLimits().m_TimeLimitMs);
}

void CJSScripting::EndCall()
{
    if (m_pWatchdog)
        m_pWatchdog->End();
}

bool CJSScripting::IsOutOfTime() const
{
    // False before the engine starts, as there is no watchdog then.
    return m_pWatchdog && m_pWatchdog->HasExpired();
}

CJSScriptEnvironment* CJSScripting::GetCurrentEnvironment() const
{
    return m_pFrames ? m_pFrames->GetEnvironment() : nullptr;
}

CResource* CJSScripting::GetCurrentResource() const
{
    CJSScriptEnvironment* environment = GetCurrentEnvironment();
    return environment ? environment->GetResource() : nullptr;
}

void CJSScripting::RunPendingJobs()
{
    // Re-entrant calls and an empty or absent queue return at once.
    if (m_bRunningJobs || !m_pJobQueue || m_pJobQueue->empty())
        return;
    m_bRunningJobs = true;
    m_pJobQueue->Run(m_pContext);
    m_bRunningJobs = false;
}

bool CJSScripting::DoFile(CJSScriptEnvironment* environment, Stream* stream, const char* fileName)
{
    CTextReader reader(stream);
    // The reader owns the text, which lives until the function returns, so the source below can
    // borrow it.
    const std::string& text = reader.LoadText();
    // Relies on the caller having checked that the environment is not destroyed.
    JS::RootedObject global(m_pContext, environment->GetGlobal());
    JSAutoRealm enter(m_pContext, global);
    // Declared after entering the realm, so the frame's destructor runs pending jobs while the
    // realm is still entered.
    CFrame frame(this, environment);
    JS::CompileOptions options(m_pContext);
    options.setFileAndLine(fileName, 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    JS::RootedValue result(m_pContext);
    if (!source.init(m_pContext, text.data(), text.size(), JS::SourceOwnership::Borrowed) ||
        !JS::Evaluate(m_pContext, options, source, &result))
    {
        HandleError();
        return false;
    }
    return true;
}

bool CJSScripting::MayRunNative(CJSScriptEnvironment*& environment)
{
    // Filled in even when running is refused.
    environment = GetCurrentEnvironment();
    // Out of time ends the call with no exception, in the same way as an interrupt.
    if (IsOutOfTime())
        return false;
    // A resource that may no longer call natives gets a thrown error instead.
    if (environment && !environment->MayCallNatives())
    {
        JS_ReportErrorUTF8(m_pContext, "%s", CScriptEnvironment::RESOURCE_GONE_ERROR);
        return false;
    }
    return true;
}

bool CJSScripting::CallNative(const JS::CallArgs& arguments, const ScriptFunction* function, void* userData,
                              CBaseObject* receiver)
{
    CJSScriptEnvironment* environment;
    if (!MayRunNative(environment))
        return false;
    // Sized for the argument count up front.
    CArgumentArray values(arguments.length());
    for (unsigned index = 0; index < arguments.length(); ++index)
    {
        // Numbers are by far the most common arguments: straight in, without the general conversion.
        JS::HandleValue value = arguments[index];
        if (value.isInt32())
            values.AddNumber(value.toInt32());
        else if (!AddJSValue(&values, environment, value))
            return false;
    }
    // Binds the native call to the current resource, the converted arguments and the receiver.
    CNativeState State(m_pScripting, environment ? environment->GetResource() : nullptr, &values, receiver);
    // A native reports failure by returning false and setting the state's error flag; the message
    // comes from GetLastError.
    bool bResult = function->Call(&State, static_cast<int>(values.GetCount()), userData);
    ZASSERT(bResult != State.m_bHasError);
    if (!bResult)
    {
        JS_ReportErrorUTF8(m_pContext, "%s", GetLastError());
        return false;
    }
    // No return value gives undefined; values after the first are ignored.
    if (State.m_RVal.GetCount() == 0)
    {
        arguments.rval().setUndefined();
        return true;
    }
    const CArgument* result = State.m_RVal.GetAt(0);
    // Integers take a fast path to an int32 result.
    if (result->GetType() == ARGUMENT_INTEGER)
    {
        arguments.rval().setInt32(static_cast<const CArgumentInteger*>(result)->GetValue());
        return true;
    }
    return SetJSReturnValue(result, arguments.rval());
}

// Errors.

void CJSScripting::HandleError()
{
    // A script ended for running out of time leaves no exception; it was reported when it was ended.
    if (!JS_IsExceptionPending(m_pContext))
    {
        ZASSERT(IsOutOfTime());
        return;
    }
    JS::ExceptionStack exception(m_pContext);
    // Stealing removes the exception from the context, so the next script starts clean.
    if (JS::StealPendingExceptionStack(m_pContext, &exception))
        Report(exception);
}

void CJSScripting::HandleError(JS::HandleValue value)
{
    // For values that were never thrown, such as a rejection reason; no stack is attached.
    JS::ExceptionStack exception(m_pContext, value, nullptr);
    Report(exception);
}

void CJSScripting::Report(const JS::ExceptionStack& exception)
{
    // Building the report makes strings, which needs a realm; class definition fails outside any.
    std::optional<JSAutoRealm> enter;
    if (!JS::GetCurrentRealmOrNull(m_pContext))
        enter.emplace(m_pContext, GetSharedGlobal());
    JS::ErrorReportBuilder report(m_pContext);
    // WithSideEffects may run script to turn the thrown value into a string; if the report still
    // cannot be built, any new exception is cleared and nothing is logged.
    if (!report.init(m_pContext, exception, JS::ErrorReportBuilder::WithSideEffects))
    {
        JS_ClearPendingException(m_pContext);
        return;
    }
    JSErrorReport* details = report.report();
    if (details->isWarning())
        _GShowAssert("!JSREPORT_IS_WARNING(report.report()->flags)", __FILE__, __func__, __LINE__);
    // Prefers the thrown value's string form and falls back to the report's own message.
    const char* message =
        report.toStringResult() ? report.toStringResult().c_str() : details->message().c_str();
    GLogMessage(LOG_ERROR, "%s", message ? message : "");
    if (details->filename)
        GLogMessage(LOG_ERROR, "File: %s Line: %d Column: %d", details->filename,
                    static_cast<int>(details->lineno), static_cast<int>(details->column));
}

// Values from the engine to scripts.

bool CJSScripting::NewString(const char* text, size_t length, JS::MutableHandleValue value)
{
    // Stops at the first NUL within length; for example "ab\0cd" with length 5 gives "ab".
    size_t end = strnlen(text, length);
    JSString* string = JS_NewStringCopyUTF8N(m_pContext, JS::UTF8Chars(text, end));
    // Running out of memory is not retried; any other failure is taken to mean invalid UTF-8.
    if (!string && !JS_IsThrowingOutOfMemory(m_pContext))
    {
        // Not UTF-8 (a binary file read as text, say): each byte becomes one character.
        JS_ClearPendingException(m_pContext);
        string = JS_NewStringCopyN(m_pContext, text, end);
    }
    if (!string)
        return false;
    value.setString(string);
    return true;
}

bool CJSScripting::PushNewObject(CBaseObject* object, JS::MutableHandleValue value)
{
    // For an object made with one reference owned by the caller: that reference is given up
    // whether or not the push succeeds.
    bool pushed = PushObject(object, value);
    object->Release();
    return pushed;
}

bool CJSScripting::GetJSValue(const CArgument* argument, JS::MutableHandleValue value)
{
    // Null and unknown argument types give undefined and succeed; false means an engine exception
    // is pending.
    value.setUndefined();
    if (!argument)
        return true;
    switch (argument->GetType())
    {
    case ARGUMENT_NIL:
        value.setNull();
        return true;
    case ARGUMENT_BOOLEAN:
        value.setBoolean(argument->ToBoolean());
        return true;
    case ARGUMENT_STRING:
    {
        size_t length = 0;
        const char* text = argument->ToString(&length);
        return NewString(text, length, value);
    }
    case ARGUMENT_INTEGER:
    {
        int32_t number = 0;
        // Integers stay int32 values.
        argument->ToNumber(number);
        value.setInt32(number);
        return true;
    }
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE:
    case ARGUMENT_LONGINTEGER:
    {
        double number = 0;
        argument->ToNumber(number);
        // Long integers beyond 2^53 lose precision as doubles; canonicalising keeps NaN in the
        // engine's single form.
        value.set(JS::CanonicalizedDoubleValue(number));
        return true;
    }
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT:
        return PushObject(argument->ToObject(), value);
    case ARGUMENT_VECTOR2D:
    {
        ReflectedClass* pVectorClass = m_pScripting->m_Global.m_pVec2Class;
        CVector2D vector;
        // A missing vector class or a failed conversion leaves undefined and still succeeds.
        return !ZASSERT(pVectorClass) || !argument->ToVector2D(vector) ||
               PushNewObject(new CObjectValue<CVector2D>(pVectorClass, vector), value);
    }
    case ARGUMENT_VECTOR3D:
    {
        ReflectedClass* pVectorClass = m_pScripting->m_Global.m_pVec3Class;
        CVector3D vector;
        return !ZASSERT(pVectorClass) || !argument->ToVector3D(vector) ||
               PushNewObject(new CObjectValue<CVector3D>(pVectorClass, vector), value);
    }
    case ARGUMENT_MATRIX4X4:
    {
        ReflectedClass* pMatrix4x4Class = m_pScripting->m_Global.m_pMatrix4x4Class;
        CMatrix4x4 matrix;
        return !ZASSERT(pMatrix4x4Class) || !argument->ToMatrix4x4(matrix) ||
               PushNewObject(new CObjectValue<CMatrix4x4>(pMatrix4x4Class, matrix), value);
    }
    case ARGUMENT_JSVALUE:
        // A script value kept from an earlier call is rewrapped for the current compartment.
        value.set(static_cast<const CArgumentJSValue*>(argument)->GetValue());
        return JS_WrapValue(m_pContext, value);
    case ARGUMENT_ARRAY:
    {
        auto* array = static_cast<const CArgumentArray*>(argument);
        JS::RootedObject object(m_pContext, JS::NewArrayObject(m_pContext, array->GetCount()));
        JS::RootedValue element(m_pContext);
        if (!object)
            return false;
        for (size_t index = 0; index < array->GetCount(); ++index)
        {
            // Elements convert recursively; a failing element returns false with the array only
            // partly filled.
            if (!GetJSValue(array->GetAt(index), &element) ||
                !JS_SetElement(m_pContext, object, static_cast<uint32_t>(index), element))
                return false;
        }
        value.setObject(*object);
        return true;
    }
    case ARGUMENT_MAP:
    {
        JS::RootedObject object(m_pContext, JS_NewPlainObject(m_pContext));
        JS::RootedValue key(m_pContext);
        JS::RootedValue element(m_pContext);
        JS::RootedId id(m_pContext);
        if (!object)
            return false;
        for (const auto& entry : *static_cast<const CArgumentMap*>(argument))
        {
            // Keys go through an id, so a key such as "3" becomes an index property.
            if (!NewString(entry.first.c_str(), entry.first.size(), &key) ||
                !JS_ValueToId(m_pContext, key, &id) || !GetJSValue(entry.second, &element) ||
                !JS_SetPropertyById(m_pContext, object, id, element))
                return false;
        }
        value.setObject(*object);
        return true;
    }
    case ARGUMENT_FUNCTION:
        // A null function gives undefined; otherwise a forwarder function calls the native one.
        return !argument->ToFunction() ||
               JSNativeEntries::NewForwarder(m_pContext, this, argument->ToFunction(), value);
    case ARGUMENT_BYTES:
    {
        auto* bytes = static_cast<const CArgumentBytes*>(argument);
        // Made through m_MemoryCeiling, which can refuse the allocation, in which case null is
        // returned.
        JS::RootedObject buffer(
            m_pContext, m_MemoryCeiling.NewBuffer(m_pContext, static_cast<double>(bytes->GetLength())));
        if (!buffer)
            return false;
        // An empty buffer has no data to copy into.
        if (bytes->GetLength() > 0)
        {
            bool shared = false;
            // No collection may run while the raw data pointer is used.
            JS::AutoCheckCannotGC noGC;
            memcpy(JS::GetArrayBufferData(buffer, &shared, noGC), bytes->GetData(), bytes->GetLength());
        }
        value.setObject(*buffer);
        return true;
    }
    default:
        return true;
    }
}

bool CJSScripting::PushObject(CBaseObject* object, JS::MutableHandleValue value)
{
    value.setUndefined();
    if (!object)
        return true;
    JS::RootedObject pObject(m_pContext);
    // An object that already has a link reuses its wrapper, so every resource sees the same script
    // object.
    if (auto* link = static_cast<CJSReferenceable*>(object->GetJSScriptReference()))
        pObject = link->GetWrapper();
    else
    {
        CJSScriptingClass* scriptingClass =
            object->GetReflectedClass() ? GetClass(object->GetReflectedClass()) : nullptr;
        // An object whose class was never defined gives undefined and succeeds.
        if (!scriptingClass)
            return true;
        // New wrappers are made in the shared realm from the class's prototype.
        JSAutoRealm enter(m_pContext, GetSharedGlobal());
        JS::RootedObject prototype(m_pContext, scriptingClass->GetPrototype());
        for (int attempt = 0; attempt < WRAPPER_ATTEMPTS && !pObject; ++attempt)
        {
            pObject = JS_NewObjectWithGivenProto(m_pContext, scriptingClass->GetJSClass(), prototype);
            // Every failure clears its exception except the last, which stays pending for the
            // caller.
            if (!ZASSERT(pObject) && attempt + 1 < WRAPPER_ATTEMPTS)
                JS_ClearPendingException(m_pContext);
        }
        // Every resource given the object gets this wrapper.
        bool fixed = false;
        if (!pObject || !JS_SetImmutablePrototype(m_pContext, pObject, &fixed))
            return false;
        // Records the wrapper on the object so later pushes find it through the link.
        scriptingClass->Set(object, pObject, true);
    }
    // A recorded link can have lost its wrapper; the result is then undefined.
    if (!pObject)
        return true;
    value.setObject(*pObject);
    // Wraps the result for the caller's current realm.
    return JS_WrapValue(m_pContext, value);
}

// Values from scripts to the engine.

bool CJSScripting::AddJSValue(CArgumentArray* arguments, CJSScriptEnvironment* environment,
                              JS::HandleValue value)
{
    // Undefined, symbols and any other non-object values fall through to an undefined argument
    // below.
    if (value.isInt32())
        arguments->AddNumber(value.toInt32());
    else if (value.isDouble())
        arguments->AddNumber(value.toDouble());
    else if (value.isNull())
        arguments->AddNull();
    else if (value.isBoolean())
        arguments->AddBoolean(value.toBoolean());
    else if (value.isString())
    {
        JS::RootedString string(m_pContext, value.toString());
        // Strings cross as UTF-8 text.
        JS::UniqueChars text = JS_EncodeStringToUTF8(m_pContext, string);
        if (!text)
            return false;
        arguments->AddString(text.get());
    }
    else if (!value.isObject())
        arguments->Append(new CArgument(ARGUMENT_UNDEFINED));
    else
    {
        JS::RootedObject object(m_pContext, &value.toObject());
        bool isArray = false;
        if (JS_ObjectIsFunction(object))
        {
            // The value holds the only reference.
            Strong<CJSFunction> function(new CJSFunction(this, object, environment));
            arguments->Append(new CArgumentFunction(function.Get()));
        }
        else if (JS::IsArrayBufferObject(object))
        {
            size_t length = 0;
            bool shared = false;
            uint8_t* data = nullptr;
            // Without data, as with a detached buffer, the value becomes undefined.
            JS::GetArrayBufferLengthAndData(object, &length, &shared, &data);
            if (data)
                arguments->AddBytes(data, length);
            else
                arguments->Append(new CArgument(ARGUMENT_UNDEFINED));
        }
        else if (CJSScriptingClass::IsWrapper(object))
        {
            // A wrapper whose native object has gone converts to undefined.
            CJSReferenceable* link = CJSReferenceable::FromWrapper(object);
            CBaseObject* native = link ? link->GetObject() : nullptr;
            arguments->Append(native ? Reflection::ToArgument(native, m_pScripting)
                                     : new CArgument(ARGUMENT_UNDEFINED));
        }
        else if (!JS::IsArrayObject(m_pContext, object, &isArray))
            return false;
        else if (isArray && m_ArrayDepth < MAX_ARRAY_DEPTH)
            return AddArrayValue(arguments, environment, object);
        else
            arguments->Append(new CArgumentJSValue(this, value));
    }
    return true;
}

bool CJSScripting::AddArrayValue(CArgumentArray* arguments, CJSScriptEnvironment* environment,
                                 JS::HandleObject array)
{
    uint32_t length = 0;
    if (!JS::GetArrayLength(m_pContext, array, &length))
        return false;
    // Strong frees the partly filled array when a conversion fails; Detach hands it to arguments
    // on success.
    Strong<CArgumentArray> elements(new CArgumentArray(length));
    JS::RootedValue element(m_pContext);
    // Restored below on every path, including failure, so later conversions start at the right
    // depth.
    ++m_ArrayDepth;
    bool converted = true;
    for (uint32_t index = 0; index < length && converted; ++index)
        converted = JS_GetElement(m_pContext, array, index, &element) &&
                    AddJSValue(elements.Get(), environment, element);
    --m_ArrayDepth;
    if (converted)
        arguments->Append(elements.Detach());
    return converted;
}
} // namespace Zenthic3D
