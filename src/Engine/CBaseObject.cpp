#include <Engine/CBaseObject.h>

#include <Engine/CArgumentObject.h>
#include <Engine/ZenthicAssert.h>

namespace Zenthic3D
{
CBaseObject::~CBaseObject()
{
    m_bDestroying = true;
    ReleaseWeakReferences();
    delete m_pUser;
    delete m_pScriptReference;
    delete m_pJSScriptReference;
    delete m_pSqScriptReference;
}

void CBaseObject::ReleaseWeakReferences()
{
    for (CBaseObject** slot : m_WeakReferences)
        *slot = nullptr;
    m_WeakReferences.clear();
}

int32_t CBaseObject::Release()
{
    int32_t before = DecrementRef();
    if (before > 1)
        return before - 1;
    if (m_bDestroying)
        return 0;
    if (m_pJSScriptReference && m_pJSScriptReference->Destruct())
        return 0;
    Obliterate();
    return 0;
}

CArgument* CBaseObject::CreateArgument()
{
    return new CArgumentObject(this);
}

void CBaseObject::Obliterate()
{
    m_bDestroying = true;
    delete this;
}

namespace
{
void Attach(IUserData*& slot, IUserData* userData, const char* expression)
{
    if (slot)
    {
        _GShowAssert(expression, __FILE__, __func__, __LINE__);
        return;
    }
    slot = userData;
}
} // namespace

void CBaseObject::AddUserData(IUserData* userData)
{
    Attach(m_pUser, userData, "!m_pUser");
}
void CBaseObject::AddScriptReference(IUserData* reference)
{
    Attach(m_pScriptReference, reference, "!m_pScriptReference");
}
void CBaseObject::AddJSScriptReference(IUserData* reference)
{
    Attach(m_pJSScriptReference, reference, "!m_pJSScriptReference");
}
void CBaseObject::AddSqScriptReference(IUserData* reference)
{
    Attach(m_pSqScriptReference, reference, "!m_pSqScriptReference");
}
} // namespace Zenthic3D
