// Counted engine object with weak back-references, script and module attachments and a reflected class.
#pragma once

#include <Engine/CModuleLink.h>
#include <Engine/CRefCounted.h>
#include <Engine/IUserData.h>
#include <Engine/InlineVector.h>

namespace Zenthic3D
{
class CArgument;
class ReflectedClass;

class CBaseObject : public CRefCounted
{
public:
    CBaseObject() = default;
    ~CBaseObject() override;

    int32_t Release() override;
    virtual ReflectedClass* GetReflectedClass() const { return m_pReflectedClass; }
    // A new argument value standing for this object, holding one reference to it.
    virtual CArgument* CreateArgument();

    // Destroys the object now, whatever its count.
    void Obliterate();
    bool IsDestroying() const { return m_bDestroying; }

    // Weak-reference registry: addresses of pointer variables nulled when the object dies. A slot
    // registered again stays one registration, so one removal forgets it.
    void CreateReference(CBaseObject** slot)
    {
        if (!m_WeakReferences.contains(slot))
            m_WeakReferences.push_back(slot);
    }
    void RemoveReference(CBaseObject** slot) { m_WeakReferences.remove_unordered(slot); }
    // Nulls every weak handle now: observers let go of an object that lives on but has ended its role
    // (a destroyed element).
    void ReleaseWeakReferences();

    void SetReflectedClass(ReflectedClass* reflectedClass) { m_pReflectedClass = reflectedClass; }

    // Each attachment slot is filled once; a second attachment of a kind is not stored.
    void AddUserData(IUserData* userData);
    void AddScriptReference(IUserData* reference);
    void AddJSScriptReference(IUserData* reference);
    void AddSqScriptReference(IUserData* reference);
    // Empties the JavaScript slot without deleting the attachment: its machine frees it.
    void RemoveJSScriptReference() { m_pJSScriptReference = nullptr; }
    IUserData* GetUserData() const { return m_pUser; }
    IUserData* GetScriptReference() const { return m_pScriptReference; }
    IUserData* GetJSScriptReference() const { return m_pJSScriptReference; }
    IUserData* GetSqScriptReference() const { return m_pSqScriptReference; }
    // The wrapper native modules see; detached when the object dies, after the attachments went.
    CModuleLink& GetModuleLink() { return m_ModuleLink; }

private:
    bool m_bDestroying = false;
    IUserData* m_pUser = nullptr;
    IUserData* m_pScriptReference = nullptr;
    IUserData* m_pJSScriptReference = nullptr;
    IUserData* m_pSqScriptReference = nullptr;
    // Most objects have none or a few observers at a time (a call's receiver, a bound handler).
    InlineVector<CBaseObject**, 2> m_WeakReferences;
    ReflectedClass* m_pReflectedClass = nullptr;
    CModuleLink m_ModuleLink;
};
} // namespace Zenthic3D
