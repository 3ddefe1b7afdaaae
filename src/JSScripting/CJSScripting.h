// The JavaScript machine: one SpiderMonkey context for the server, one global per resource in a realm
// of its own, and the registry exposed as globals, namespace objects and classes. Native objects reach
// scripts as wrapper objects made in the shared realm, one wrapper per object while it lives.
//
// The machine registers itself with the registry it is given and leaves the table when it goes; it
// must go before that registry. Environments, script functions and script values that the rest of
// the server still holds then stay valid objects whose calls fail.
#pragma once

#include <JSScripting/CJSMemoryCeiling.h>
#include <JSScripting/CJSScriptingClass.h>

#include <Engine/CScriptingVM.h>
#include <Engine/ScriptFunction.h>

#include <js/Exception.h>
#include <js/Principals.h>
#include <js/Promise.h>
#include <jsapi.h>

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace Zenthic3D
{
class CArgument;
class CArgumentArray;
class CBaseObject;
class CJSJobQueue;
class CJSReferenceable;
class CJSRootHolder;
class CJSScriptEnvironment;
class CScriptWatchdog;
class CResource;
class CScripting;
class ReflectedClass;
class ReflectedNamespace;
class Stream;

class CJSScripting : public CScriptingVM
{
public:
    static constexpr uint32_t MAX_HEAP_BYTES = 33554432;
    static constexpr uint32_t MAX_NURSERY_BYTES = 16777216;

    explicit CJSScripting(CScripting* scripting);
    // Environments, functions and values still held elsewhere are detached first: their calls fail.
    ~CJSScripting() override;
    CJSScripting(const CJSScripting&) = delete;
    CJSScripting& operator=(const CJSScripting&) = delete;

    // Before the first environment this only records the request.
    bool DefineClasses() override;
    void CollectGarbage() override;
    CScriptEnvironment* CreateEnvironment(const char* name) override;
    void ApplyLimits() override;

    // Null until the first environment started the engine.
    JSContext* GetContext() const { return m_pContext; }
    CScripting* GetScripting() const { return m_pScripting; }
    CJSMemoryCeiling& GetMemoryCeiling() { return m_MemoryCeiling; }
    static CJSScripting* FromContext(JSContext* context);

    // Engine value to script value; false with an exception pending.
    bool GetJSValue(const CArgument* argument, JS::MutableHandleValue value);
    // Results convert like arguments: a matrix becomes a "Matrix4x4" object either way.
    bool SetJSReturnValue(const CArgument* argument, JS::MutableHandleValue value)
    {
        return GetJSValue(argument, value);
    }
    // Script value to engine value, appended to `arguments`; false with an exception pending.
    bool AddJSValue(CArgumentArray* arguments, CJSScriptEnvironment* environment, JS::HandleValue value);
    // The wrapper of a native object (undefined for none), made on first use.
    bool PushObject(CBaseObject* object, JS::MutableHandleValue value);

    // Logs the pending exception (taking it), or the given thrown value, with its position.
    void HandleError();
    void HandleError(JS::HandleValue value);

    // Runs one script file in the environment.
    bool DoFile(CJSScriptEnvironment* environment, Stream* stream, const char* fileName);
    // Runs a native entry with the script's arguments; `receiver` is the object of a method's `this`.
    bool CallNative(const JS::CallArgs& arguments, const ScriptFunction* function, void* userData,
                    CBaseObject* receiver);

    // An environment stays on the stack of executing environments while its code runs.
    class CFrame
    {
    public:
        CFrame(CJSScripting* scripting, CJSScriptEnvironment* environment);
        ~CFrame();
        CFrame(const CFrame&) = delete;
        CFrame& operator=(const CFrame&) = delete;

        CJSScriptEnvironment* GetEnvironment() const { return m_pEnvironment; }

    private:
        CJSScripting* m_pScripting;
        CJSScriptEnvironment* m_pEnvironment;
        CFrame* m_pOuter;
    };
    CJSScriptEnvironment* GetCurrentEnvironment() const;
    CResource* GetCurrentResource() const;
    // The outermost call ran past its time limit: what it still runs is ended, its pending jobs dropped.
    bool IsOutOfTime() const;
    // Whether a native may run now, and for which environment. Not after the call ran out of time
    // (straight-line code left then does nothing more: false without an exception ends it), nor
    // from an environment whose resource has stopped (an error).
    bool MayRunNative(CJSScriptEnvironment*& environment);
    // Logs, once per call, that the script of the environment ran out of time, and where it was.
    void ReportOutOfTime(CJSScriptEnvironment* environment);

    CJSScriptingClass* GetClass(const ReflectedClass* reflectedClass) const;
    CJSScriptingClass* GetReferenceableClass() const { return m_pReferenceableClass.get(); }
    JSObject* GetSharedGlobal() const { return m_SharedGlobal ? m_SharedGlobal->get() : nullptr; }
    const ScriptFunction& GetFunctionForwarder() const { return m_FunctionForwarder; }

    void AddAttachment(CJSReferenceable* attachment) { m_Attachments.insert(attachment); }
    void RemoveAttachment(CJSReferenceable* attachment) { m_Attachments.erase(attachment); }
    void LinkHolder(CJSRootHolder* holder);
    void UnlinkHolder(CJSRootHolder* holder);
    // A class is going: objects may still use its description, which stays until the context has gone.
    void ForgetClass(CJSScriptingClass* scriptingClass,
                     std::unique_ptr<CJSScriptingClass::tDescription> description);

    // Freezes an object every resource shares, and everything it reaches through properties, accessors
    // and prototypes. Native prototypes are reached only as the root: they keep taking no new
    // properties through their class, which fails loudly, and get a fixed prototype.
    static bool FreezeShared(JSContext* context, JS::HandleObject root);

private:
    bool StartEngine();
    bool CreateSharedGlobal();
    bool FreezeSharedRealm(JS::HandleObject global);
    bool DefineClassesNow();
    bool DefineNamespaceClasses(const ReflectedNamespace& reflectedNamespace);
    CJSScriptingClass* DefineClass(ReflectedClass* reflectedClass);
    bool InitialiseEnvironment(JS::HandleObject global);
    bool DefineConstants(JS::HandleObject global);
    bool ExposeNamespace(JS::HandleObject target, const ReflectedNamespace& reflectedNamespace);
    bool AddArrayValue(CArgumentArray* arguments, CJSScriptEnvironment* environment, JS::HandleObject array);
    // Pushes a new object made for a value; its wrapper alone keeps it.
    bool PushNewObject(CBaseObject* object, JS::MutableHandleValue value);
    bool NewString(const char* text, size_t length, JS::MutableHandleValue value);
    void Report(const JS::ExceptionStack& exception);
    void RunPendingJobs();
    // An outermost call with the jobs it leaves: one deadline for all of it.
    void StartCall();
    void EndCall();
    void ShutDownEngine();

    static bool InterruptScript(JSContext* context);
    static bool AllowCodeGeneration(JSContext* context, JS::RuntimeCode kind, JS::HandleString code);
    static void UpdateWeakPointers(JSTracer* tracer, void* data);
    static void DestroyRealm(JS::GCContext* context, JS::Realm* realm);
    static void TrackRejection(JSContext* context, bool mutedErrors, JS::HandleObject promise,
                               JS::PromiseRejectionHandlingState state, void* data);

    CScripting* m_pScripting;
    uint32_t m_ID;
    JSContext* m_pContext = nullptr;
    CFrame* m_pFrames = nullptr;
    int m_FrameCount = 0;
    int m_ArrayDepth = 0;
    bool m_bRunningJobs = false;
    bool m_bTimeLimitReported = false;
    bool m_bDefineClassesRequested = false;
    std::unique_ptr<CJSJobQueue> m_pJobQueue;
    std::unique_ptr<CScriptWatchdog> m_pWatchdog;
    std::optional<JS::PersistentRootedObject> m_SharedGlobal;
    // The constructors of the classes, out of every script's reach.
    std::optional<JS::PersistentRootedObject> m_ClassHolder;
    std::unique_ptr<CJSScriptingClass> m_pReferenceableClass;
    std::vector<CJSScriptingClass*> m_Classes;
    std::unordered_set<CJSReferenceable*> m_Attachments;
    CJSRootHolder* m_pHolders = nullptr;
    std::vector<std::unique_ptr<CJSScriptingClass::tDescription>> m_RetiredDescriptions;
    ScriptFunction m_FunctionForwarder;
    // Frees the buffers of the context, which goes first (in the destructor's body).
    CJSMemoryCeiling m_MemoryCeiling;
};
} // namespace Zenthic3D
