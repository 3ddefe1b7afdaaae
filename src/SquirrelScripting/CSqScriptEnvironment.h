// The scripts of one resource in Squirrel: a thread of the machine's VM with a root table of its own
// (a chosen part of the standard library and the script API), a constant table of its own (the define
// constants), and its own error handler and debug hook. Nothing a resource changes in them reaches
// another resource.
//
// Counted: the creator owns the first reference and gives it up with Destroy(). Functions made by
// the environment keep the object (not its tables) alive, and fail once it is destroyed.
#pragma once

#include <SquirrelScripting/CSqStrongReference.h>

#include <Engine/CBaseObject.h>
#include <Engine/CScriptEnvironment.h>

#include <string>

namespace Zenthic3D
{
class CArgumentArray;
class CReturnValue;
class CSqScripting;

class CSqScriptEnvironment : public CBaseObject, public CScriptEnvironment
{
public:
    // `name` is the resource's, for messages.
    CSqScriptEnvironment(CSqScripting* machine, const char* name);

    // Unlinks the environment, releases its thread and tables and the creator's reference (once).
    void Destroy() override;
    // Compiles the stream's text under `fileName` and runs it with the root table as `this`.
    bool DoFile(Stream* stream, const char* fileName) override;
    // Calls the closure with the root table as `this`; with a result list, its result is appended.
    bool Call(const CSqStrongReference& closure, const CArgumentArray& arguments, CReturnValue* result);

    bool IsDestroyed() const { return m_bDestroyed || !m_Thread.IsSet(); }
    // Lets go of every Squirrel value; the machine calls it for environments still held when it goes,
    // and Destroy() once no call into the environment runs any more.
    void ReleaseValues();
    const std::string& GetName() const { return m_Name; }
    CSqScripting* GetMachine() const { return m_Thread.GetMachine(); }
    // The thread the resource's code runs on; null once destroyed.
    HSQUIRRELVM GetThread() const { return m_pThread; }

    // The values of engine objects (functions, references) that the environment lets go of when it
    // is destroyed; see CSqStrongReference::HoldFor.
    void Hold(CSqStrongReference* reference);
    void Unhold(CSqStrongReference* reference);

    // What the machine installs while the environment's code runs.
    CSqStrongReference& GetRootTable() { return m_RootTable; }
    CSqStrongReference& GetConstTable() { return m_ConstTable; }
    CSqStrongReference& GetErrorHandler() { return m_ErrorHandler; }
    CSqStrongReference& GetDebugHook() { return m_DebugHook; }

private:
    void Fill(CSqScripting* machine, HSQUIRRELVM vm);
    // A call that left the thread suspended (a script that called suspend() on it) is woken with an
    // error until it ends: the thread must be idle for the next call. False when it ended in an error.
    bool EndSuspension();

    CSqStrongReference m_Thread;
    HSQUIRRELVM m_pThread = nullptr;
    CSqStrongReference m_RootTable;
    CSqStrongReference m_ConstTable;
    CSqStrongReference m_ErrorHandler;
    CSqStrongReference m_DebugHook;
    std::string m_Name;
    bool m_bDestroyed = false;
    CSqStrongReference* m_pHeld = nullptr;
};
} // namespace Zenthic3D
