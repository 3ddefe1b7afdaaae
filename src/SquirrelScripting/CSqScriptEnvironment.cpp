#include <SquirrelScripting/CSqScriptEnvironment.h>
#include <SquirrelScripting/CSqScripting.h>
#include <SquirrelScripting/SqClassObjects.h>
#include <SquirrelScripting/SqNativeEntries.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CDefineHandlers.h>
#include <Engine/CScripting.h>
#include <Engine/CTextReader.h>
#include <Engine/Stream.h>

namespace Zenthic3D
{
namespace
{
constexpr SQInteger THREAD_STACK_SIZE = 1024;

// What a resource sees of the standard library; nothing else of it (file access, the environment
// of the process, running programs) is reachable.
const char* const SHARED_ENTRIES[] = {"seterrorhandler",
                                      "setdebughook",
                                      "enabledebuginfo",
                                      "getstackinfos",
                                      "getroottable",
                                      "setroottable",
                                      "getconsttable",
                                      "setconsttable",
                                      "assert",
                                      "print",
                                      "error",
                                      "compilestring",
                                      "newthread",
                                      "suspend",
                                      "array",
                                      "type",
                                      "callee",
                                      "dummy",
                                      "collectgarbage",
                                      "resurrectunreachable",
                                      "_versionnumber_",
                                      "_version_",
                                      "_charsize_",
                                      "_intsize_",
                                      "_floatsize_",
                                      "blob",
                                      "casti2f",
                                      "castf2i",
                                      "swap2",
                                      "swap4",
                                      "swapfloat",
                                      "sqrt",
                                      "sin",
                                      "cos",
                                      "asin",
                                      "acos",
                                      "log",
                                      "log10",
                                      "tan",
                                      "atan",
                                      "atan2",
                                      "pow",
                                      "floor",
                                      "ceil",
                                      "exp",
                                      "srand",
                                      "rand",
                                      "fabs",
                                      "abs",
                                      "RAND_MAX",
                                      "PI",
                                      "clock",
                                      "time",
                                      "date",
                                      "regexp",
                                      "format",
                                      "strip",
                                      "lstrip",
                                      "rstrip",
                                      "split",
                                      "escape",
                                      "startswith",
                                      "endswith",
                                      "stdout",
                                      "stdin",
                                      "stderr"};

// Entries a resource gets in a form of its own: the stock ones act on the whole VM, every resource's
// code and objects included.
struct OwnEntry
{
    const char* m_pszName;
    SQFUNCTION m_Function;
    SQInteger m_ParameterCount;
};
const OwnEntry OWN_ENTRIES[] = {
    {"seterrorhandler", SqNativeEntries::SetErrorHandler, 2},
    {"setdebughook", SqNativeEntries::SetDebugHook, 2},
    {"resurrectunreachable", SqNativeEntries::RefuseResurrection, 1},
};
} // namespace

CSqScriptEnvironment::CSqScriptEnvironment(CSqScripting* machine, const char* name) : m_Name(name ? name : "")
{
    machine->LinkEnvironment(this);
    HSQUIRRELVM vm = machine->GetVM();
    m_pThread = sq_newthread(vm, THREAD_STACK_SIZE);
    m_Thread.Set(machine->GetLink(), vm, -1);
    sq_pop(vm, 1);
    Fill(machine, vm);
}

void CSqScriptEnvironment::Fill(CSqScripting* machine, HSQUIRRELVM vm)
{
    const SqMachineLink& link = machine->GetLink();
    sq_newtable(vm);
    SQInteger root = sq_gettop(vm);
    machine->GetSharedRoot().Push(vm);
    SQInteger shared = sq_gettop(vm);
    for (const char* name : SHARED_ENTRIES)
    {
        sq_pushstring(vm, name, -1);
        sq_pushstring(vm, name, -1);
        if (SQ_FAILED(sq_rawget(vm, shared)))
        {
            sq_pop(vm, 1);
            continue;
        }
        sq_newslot(vm, root, SQFalse);
    }
    sq_pop(vm, 1);
    for (const OwnEntry& entry : OWN_ENTRIES)
    {
        sq_pushstring(vm, entry.m_pszName, -1);
        sq_newclosure(vm, entry.m_Function, 0);
        sq_setparamscheck(vm, entry.m_ParameterCount, nullptr);
        sq_setnativeclosurename(vm, -1, entry.m_pszName);
        sq_newslot(vm, root, SQFalse);
    }
    machine->GetSharedConstants().Push(vm);
    sq_clone(vm, -1);
    sq_remove(vm, -2);
    if (CDefineHandlers* defines = machine->GetScripting()->m_pDefineHandlers)
    {
        for (const IntDefine& define : defines->GetDefines())
        {
            sq_pushstring(vm, define.m_Name.c_str(), -1);
            sq_pushinteger(vm, define.GetValue());
            sq_newslot(vm, -3, SQFalse);
        }
    }
    m_ConstTable.Set(link, vm, -1);
    sq_pop(vm, 1);
    SqClassObjects::ExposeNamespace(machine, vm, machine->GetScripting()->m_Global, root);
    m_RootTable.Set(link, vm, root);
    sq_pop(vm, 1);
    m_ErrorHandler.Set(link, machine->GetDefaultErrorHandler().Get());
}

void CSqScriptEnvironment::Destroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    CSqScripting* machine = GetMachine();
    if (machine)
        machine->UnlinkEnvironment(this);
    // Code still running here (a script that stopped its own resource) keeps its thread and tables
    // until it returns; the machine lets them go then.
    if (!machine || !machine->IsExecuting(this))
        ReleaseValues();
    SetResource(nullptr);
    Release();
}

void CSqScriptEnvironment::Hold(CSqStrongReference* reference)
{
    reference->m_pHolder = this;
    reference->m_pPreviousHeld = nullptr;
    reference->m_pNextHeld = m_pHeld;
    if (m_pHeld)
        m_pHeld->m_pPreviousHeld = reference;
    m_pHeld = reference;
}

void CSqScriptEnvironment::Unhold(CSqStrongReference* reference)
{
    if (reference->m_pPreviousHeld)
        reference->m_pPreviousHeld->m_pNextHeld = reference->m_pNextHeld;
    else
        m_pHeld = reference->m_pNextHeld;
    if (reference->m_pNextHeld)
        reference->m_pNextHeld->m_pPreviousHeld = reference->m_pPreviousHeld;
    reference->m_pHolder = nullptr;
    reference->m_pPreviousHeld = reference->m_pNextHeld = nullptr;
}

void CSqScriptEnvironment::ReleaseValues()
{
    while (m_pHeld)
        m_pHeld->Reset();
    m_RootTable.Reset();
    m_ConstTable.Reset();
    m_ErrorHandler.Reset();
    m_DebugHook.Reset();
    m_Thread.Reset();
    m_pThread = nullptr;
}

bool CSqScriptEnvironment::DoFile(Stream* stream, const char* fileName)
{
    CSqScripting* machine = GetMachine();
    if (!machine || IsDestroyed())
        return false;
    CSqScripting::CallFrame frame;
    if (!machine->BeginCall(this, frame))
        return false;
    HSQUIRRELVM thread = m_pThread;
    SQInteger top = sq_gettop(thread);
    CTextReader reader(stream);
    const std::string& text = reader.LoadText();
    bool succeeded = SQ_SUCCEEDED(
        sq_compilebuffer(thread, text.data(), static_cast<SQInteger>(text.size()), fileName, SQTrue));
    if (succeeded)
    {
        uint64_t logged = machine->GetLoggedErrors();
        sq_pushroottable(thread);
        succeeded = SQ_SUCCEEDED(sq_call(thread, 1, SQFalse, SQTrue));
        succeeded = EndSuspension() && succeeded;
        if (!succeeded)
            machine->ReportUnlogged(thread, logged);
    }
    sq_settop(thread, top);
    machine->EndCall(frame);
    return succeeded;
}

bool CSqScriptEnvironment::Call(const CSqStrongReference& closure, const CArgumentArray& arguments,
                                CReturnValue* result)
{
    CSqScripting* machine = GetMachine();
    if (!machine || IsDestroyed())
        return false;
    CSqScripting::CallFrame frame;
    if (!machine->BeginCall(this, frame))
        return false;
    HSQUIRRELVM thread = m_pThread;
    SQInteger top = sq_gettop(thread);
    closure.Push(thread);
    sq_pushroottable(thread);
    SQInteger count = static_cast<SQInteger>(arguments.GetCount());
    for (SQInteger i = 0; i < count; ++i)
        machine->PushArgument(arguments.GetAt(static_cast<size_t>(i)), thread);
    uint64_t logged = machine->GetLoggedErrors();
    bool succeeded = SQ_SUCCEEDED(sq_call(thread, count + 1, result ? SQTrue : SQFalse, SQTrue));
    bool suspended = sq_getvmstate(thread) == SQ_VMSTATE_SUSPENDED;
    if (suspended)
        succeeded = EndSuspension() && succeeded;
    else if (succeeded && result)
        result->Append(machine->CreateArgument(thread, -1));
    else if (!succeeded)
        machine->ReportUnlogged(thread, logged);
    sq_settop(thread, top);
    machine->EndCall(frame);
    return succeeded;
}

bool CSqScriptEnvironment::EndSuspension()
{
    HSQUIRRELVM thread = m_pThread;
    bool succeeded = true;
    while (sq_getvmstate(thread) == SQ_VMSTATE_SUSPENDED)
    {
        sq_pushstring(thread, "a resource cannot suspend its own thread", -1);
        succeeded = SQ_SUCCEEDED(sq_wakeupvm(thread, SQFalse, SQFalse, SQTrue, SQTrue));
    }
    return succeeded;
}
} // namespace Zenthic3D
