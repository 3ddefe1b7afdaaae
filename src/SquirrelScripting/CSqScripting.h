// The Squirrel machine: one VM for the whole server, the classes of the registry, the conversion of
// values in both directions and the stack of environments whose scripts are running. Every resource
// runs on a thread of its own with its own root and constant tables; the machine installs them (and
// the resource's error handler and debug hook) for as long as a call into that resource runs.
//
// The machine must be destroyed before the CScripting it serves. Environments, functions and values
// that engine objects still hold afterwards stay safe: they find the machine gone and do nothing.
#pragma once

#include <SquirrelScripting/CSqStrongReference.h>

#include <Engine/CNativeArgumentLists.h>
#include <Engine/CScriptWatchdog.h>
#include <Engine/CScriptingVM.h>
#include <Engine/ScriptFunction.h>

#include <Squirrel/squirrel.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace Zenthic3D
{
class CArgument;
class CArgumentArray;
class CBaseObject;
class CFunction;
class CResource;
class CScripting;
class CSqScriptEnvironment;
class CSqScriptReference;
class ReflectedClass;

class CSqScripting : public CScriptingVM
{
public:
    // Steps of script code between two looks at the clock while a call has a time limit.
    static constexpr SQInteger TIME_SLICE_STEPS = 1 << 16;

    // What a call from the server into Squirrel hands from BeginCall to EndCall.
    struct CallFrame
    {
        bool m_bOutermost = false;
    };

    // Opens the VM with its libraries and registers the machine under "Squirrel".
    explicit CSqScripting(CScripting* scripting);
    ~CSqScripting() override;
    CSqScripting(const CSqScripting&) = delete;
    CSqScripting& operator=(const CSqScripting&) = delete;

    bool DefineClasses() override;
    void CollectGarbage() override;
    void ApplyLimits() override;
    // A new CSqScriptEnvironment owned by the caller, who ends it with Destroy(), never delete.
    CScriptEnvironment* CreateEnvironment(const char* name) override;

    // The machine a VM (or any of its threads) belongs to.
    static CSqScripting* FromVM(HSQUIRRELVM vm)
    {
        return static_cast<CSqScripting*>(sq_getsharedforeignptr(vm));
    }
    HSQUIRRELVM GetVM() const { return m_pVM; }
    CScripting* GetScripting() const { return m_pScripting; }
    uint32_t GetID() const { return m_ID; }
    const SqMachineLink& GetLink() const { return m_pLink; }
    const ScriptFunction& GetForwardingFunction() const { return m_ForwardingFunction; }
    // The root and constant tables the libraries were registered in, which resources copy from.
    const CSqStrongReference& GetSharedRoot() const { return m_SharedRoot; }
    const CSqStrongReference& GetSharedConstants() const { return m_SharedConstants; }
    // The handler that logs uncaught errors, every environment's until its script sets another.
    const CSqStrongReference& GetDefaultErrorHandler() const { return m_DefaultErrorHandler; }

    // The innermost environment whose script is running, or null.
    CSqScriptEnvironment* CurrentEnvironment() const
    {
        return m_Executing.empty() ? nullptr : m_Executing.back();
    }
    // The resource native calls made now act for.
    CResource* CurrentResource() const;
    // A call from the server into Squirrel begins: the environment becomes the current one (kept
    // alive until EndCall) with its tables and handlers installed, and the outermost call starts the
    // time limit its nested calls share. False, changing nothing, when the call this one is nested in
    // is past its time limit.
    bool BeginCall(CSqScriptEnvironment* environment, CallFrame& frame);
    void EndCall(const CallFrame& frame);
    // Whether the running call is past its time limit; from then on every step of script code fails.
    bool HasCallExpired() const { return m_Watchdog.HasExpired(); }
    // Whether a call into the environment is running (a destroyed one keeps its values until then).
    bool IsExecuting(const CSqScriptEnvironment* environment) const;
    // How many uncaught errors the machine's handler has logged; a call that failed without one more
    // ran out of stack even for the handler, and ReportUnlogged says what ended it.
    uint64_t GetLoggedErrors() const { return m_LoggedErrors; }
    void ReportUnlogged(HSQUIRRELVM thread, uint64_t loggedBefore);
    // Reinstalls the current environment's tables and handlers after its script changed one.
    void InstallCurrent();

    // The classes this machine made class objects for; their type tag is the reflected class.
    void AddClass(const ReflectedClass* reflectedClass) { m_Classes.insert(reflectedClass); }
    // The reflected class a class object's type tag stands for, or null for a tag of anything else.
    ReflectedClass* FindClass(SQUserPointer typeTag) const;

    void LinkEnvironment(CSqScriptEnvironment* environment) { m_Environments.push_back(environment); }
    void UnlinkEnvironment(CSqScriptEnvironment* environment);

    // The argument lists of the native calls in progress.
    CNativeArgumentLists& GetArgumentLists() { return m_ArgumentLists; }
    // Makes `arguments` the `count` values from stack slot `first` on; numbers of the kinds the list
    // already holds are refilled in place.
    void FillArguments(HSQUIRRELVM vm, SQInteger first, SQInteger count, CArgumentArray& arguments);

    // Pushes exactly one value.
    void PushArgument(const CArgument* argument, HSQUIRRELVM vm);
    // A new value (count 1) for the Squirrel value at `index` (negative counts from the top).
    CArgument* CreateArgument(HSQUIRRELVM vm, SQInteger index);
    // The object's instance, the same one while it lives; null for no object or one without class.
    void PushReferenceable(HSQUIRRELVM vm, CBaseObject* object);
    // The object attached to the instance at `index` by this machine, or null.
    CBaseObject* GetInstanceObject(HSQUIRRELVM vm, SQInteger index) const;
    // Makes the instance at `index`, which has no object yet, stand for the object; false with the
    // last error set.
    bool AttachObject(HSQUIRRELVM vm, SQInteger index, CBaseObject* object);

private:
    void OpenLibraries();
    void ProtectStandardStreams();
    // Makes the environment's tables and handlers (or the shared ones for none) those of the VM.
    void Install(CSqScriptEnvironment* environment);
    // Keeps what the running environment's script made its root and constant tables.
    void KeepCurrentTables();
    CSqScriptReference* GetReference(CBaseObject* object);
    template <class T>
    void PushValueObject(HSQUIRRELVM vm, ReflectedClass* valueClass, const CArgument* argument);
    void PushArray(HSQUIRRELVM vm, const CArgumentArray* array);
    void PushFunction(HSQUIRRELVM vm, CFunction* function);
    CArgument* CreateArgument(HSQUIRRELVM vm, SQInteger index, int depth);
    CArgument* CreateArrayArgument(HSQUIRRELVM vm, SQInteger index, int depth);
    bool RefillNumbers(HSQUIRRELVM vm, SQInteger first, SQInteger count, CArgumentArray& arguments);

    static void Print(HSQUIRRELVM vm, const SQChar* format, ...);
    static void PrintError(HSQUIRRELVM vm, const SQChar* format, ...);
    static void ReportCompileError(HSQUIRRELVM vm, const SQChar* description, const SQChar* source,
                                   SQInteger line, SQInteger column);
    static SQInteger ReportRuntimeError(HSQUIRRELVM vm);
    static SQRESULT CheckTime(HSQUIRRELVM vm);
    // Logs "Stack Dump:" and one line per call level of `vm` from `firstLevel` on.
    static void DumpStack(HSQUIRRELVM vm, SQInteger firstLevel);

    // Arrays nested deeper than this cannot be converted.
    static constexpr int MAX_ARRAY_DEPTH = 64;

    CScripting* m_pScripting;
    HSQUIRRELVM m_pVM;
    SqMachineLink m_pLink;
    uint32_t m_ID;
    ScriptFunction m_ForwardingFunction;
    CSqStrongReference m_SharedRoot;
    CSqStrongReference m_SharedConstants;
    CSqStrongReference m_DefaultErrorHandler;
    std::vector<CSqScriptEnvironment*> m_Executing;
    std::vector<CSqScriptEnvironment*> m_Environments;
    std::unordered_set<const ReflectedClass*> m_Classes;
    CNativeArgumentLists m_ArgumentLists;
    // The arrays being converted, outermost first, to refuse an array inside itself.
    const void* m_rgConvertingArrays[MAX_ARRAY_DEPTH] = {};
    uint64_t m_LoggedErrors = 0;
    uint32_t m_TimeLimitMs = 0;
    bool m_bTimeLimitReported = false;
    // Last, so that its thread has stopped before the members it uses go.
    CScriptWatchdog m_Watchdog{[] {}};
};
} // namespace Zenthic3D
