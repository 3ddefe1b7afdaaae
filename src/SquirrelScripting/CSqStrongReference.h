// A counted reference to one Squirrel value, held from native code. It may outlive the machine:
// once the machine is gone it neither pushes nor releases anything.
#pragma once

#include <Squirrel/squirrel.h>

#include <memory>

namespace Zenthic3D
{
class CSqScripting;
class CSqScriptEnvironment;

// Shared with everything that may outlive the machine; reads null once the machine is destroyed.
using SqMachineLink = std::shared_ptr<CSqScripting*>;

class CSqStrongReference
{
public:
    CSqStrongReference() { sq_resetobject(&m_Object); }
    // References the value at `index` of `vm`'s stack.
    CSqStrongReference(const SqMachineLink& link, HSQUIRRELVM vm, SQInteger index);
    ~CSqStrongReference() { Reset(); }
    CSqStrongReference(const CSqStrongReference&) = delete;
    CSqStrongReference& operator=(const CSqStrongReference&) = delete;

    // The live machine, or null.
    CSqScripting* GetMachine() const { return m_pLink ? *m_pLink : nullptr; }
    bool IsSet() const { return GetMachine() != nullptr; }
    // The value; a null value when unset.
    const HSQOBJECT& Get() const { return m_Object; }
    // Pushes the value; false (pushing nothing) when unset or the machine is gone.
    bool Push(HSQUIRRELVM vm) const;
    // References the value at `index` instead.
    void Set(const SqMachineLink& link, HSQUIRRELVM vm, SQInteger index);
    void Set(const SqMachineLink& link, const HSQOBJECT& object);
    // Lets go of the value (and of the environment that holds it).
    void Reset();

    // Makes the environment let go of the value when it is destroyed: a value that leads back to the
    // environment's own tables (a closure) would otherwise keep them alive through the native object
    // that holds it, out of the collector's sight. The environment must outlive the reference.
    void HoldFor(CSqScriptEnvironment* environment);

private:
    friend class CSqScriptEnvironment;

    SqMachineLink m_pLink;
    HSQOBJECT m_Object;
    // The environment's list of the values it lets go of when destroyed.
    CSqScriptEnvironment* m_pHolder = nullptr;
    CSqStrongReference* m_pPreviousHeld = nullptr;
    CSqStrongReference* m_pNextHeld = nullptr;
};
} // namespace Zenthic3D
