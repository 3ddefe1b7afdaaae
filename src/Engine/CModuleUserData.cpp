#include <Engine/CBaseObject.h>
#include <Engine/CModuleCallScope.h>
#include <Engine/CModuleObject.h>
#include <Engine/CModuleUserData.h>
#include <Engine/OS.h>

#include <mutex>
#include <unordered_set>

namespace Zenthic3D
{
namespace
{
// Attachments with a destructor callback, so that closing a library can drop the ones into it. An
// object may die on another thread that held the last reference.
std::mutex g_ArmedLock;
std::unordered_set<CModuleUserData*>& ArmedAttachments()
{
    static std::unordered_set<CModuleUserData*> attachments;
    return attachments;
}
} // namespace

CModuleUserData::CModuleUserData(CBaseObject* owner) : m_pOwner(owner)
{
    std::lock_guard<std::mutex> lock(g_ArmedLock);
    ArmedAttachments().insert(this);
}

CModuleUserData* CModuleUserData::Get(CBaseObject* object, bool create)
{
    IUserData* current = object->GetUserData();
    if (current)
        return dynamic_cast<CModuleUserData*>(current);
    if (!create || object->IsDestroying())
        return nullptr;
    auto* userData = new CModuleUserData(object);
    object->AddUserData(userData);
    return userData;
}

CModuleUserData::~CModuleUserData()
{
    {
        std::lock_guard<std::mutex> lock(g_ArmedLock);
        ArmedAttachments().erase(this);
    }
    if (!m_pDestructor)
        return;
    // The object is being destroyed: its wrapper lends it to the module for this call only.
    CModuleCallScope scope;
    CModuleObject* wrapper = CModuleObject::Get(m_pOwner);
    try
    {
        m_pDestructor(wrapper, m_pDestructorUser);
    }
    catch (...)
    {
        // Nothing may unwind through an object's destruction.
    }
    wrapper->Release();
}

void CModuleUserData::DisarmLibrary(const void* libraryBase)
{
    std::lock_guard<std::mutex> lock(g_ArmedLock);
    for (CModuleUserData* userData : ArmedAttachments())
    {
        if (userData->m_pDestructor &&
            OS::GetLibraryBase(reinterpret_cast<const void*>(userData->m_pDestructor)) == libraryBase)
            userData->m_pDestructor = nullptr;
    }
}
} // namespace Zenthic3D
