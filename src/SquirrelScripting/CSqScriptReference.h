// The Squirrel side of one engine object, kept in the object's Squirrel reference slot: the class its
// instances are made from and the instance that stands for the object now, if any. The instance is
// held without a reference, so that scripts alone decide how long it lives; while it lives, pushing
// the object yields that same instance. The instance holds one reference to the object, released by
// its release hook.
#pragma once

#include <SquirrelScripting/CSqStrongReference.h>

#include <Engine/IUserData.h>

namespace Zenthic3D
{
class CBaseObject;

class CSqScriptReference : public IUserData
{
public:
    CSqScriptReference(CBaseObject* object, const SqMachineLink& link);
    // Detaches an instance still alive, so that it never reaches the dead object.
    ~CSqScriptReference() override;

    CBaseObject* GetObject() const { return m_pObject; }
    CSqScripting* GetMachine() const { return *m_pLink; }
    // Starts over in another machine; the previous one is gone.
    void Rebind(const SqMachineLink& link);

    bool HasInstance() const { return m_bHasInstance; }
    const HSQOBJECT& GetInstance() const { return m_Instance; }
    // Records the instance at `index` as the one standing for the object.
    void SetInstance(HSQUIRRELVM vm, SQInteger index);
    // The release hook's part: the recorded instance is going away.
    void ForgetInstance();

    // The release hook of every instance that stands for an object: `userPointer` is its reference.
    static SQInteger ReleaseInstance(SQUserPointer userPointer, SQInteger size);

private:
    CBaseObject* m_pObject;
    SqMachineLink m_pLink;
    HSQOBJECT m_Instance;
    bool m_bHasInstance = false;
};
} // namespace Zenthic3D
