// The native-module attachment of an engine object: the module's private pointer and the callback
// that runs when the object is destroyed. Owned by the object (its user-data slot).
#pragma once

#include <Engine/IUserData.h>

#include <VornModule/VornModule.h>

namespace Zenthic3D
{
class CBaseObject;

class CModuleUserData final : public IUserData
{
public:
    // The object's attachment, made when it has none; null when its slot holds another kind.
    static CModuleUserData* Get(CBaseObject* object, bool create);
    // Drops every destructor callback into the shared object loaded at `libraryBase`, which is closing.
    static void DisarmLibrary(const void* libraryBase);

    ~CModuleUserData() override;

    void* m_pPrivate = nullptr;
    VornModule::tDestructorCallback m_pDestructor = nullptr;
    void* m_pDestructorUser = nullptr;

private:
    explicit CModuleUserData(CBaseObject* owner);

    CBaseObject* m_pOwner;
};
} // namespace Zenthic3D
