// A counted reference to one Squirrel value, held from native code. It may outlive the machine:
// once the machine is gone it neither pushes nor releases anything.
#pragma once

#include <Squirrel/squirrel.h>

#include <memory>

namespace Zenthic3D
{
class CSqScripting;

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
    void Reset();

private:
    SqMachineLink m_pLink;
    HSQOBJECT m_Object;
};
} // namespace Zenthic3D
