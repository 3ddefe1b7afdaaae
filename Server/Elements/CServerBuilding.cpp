#include <Server/Elements/CServerBuilding.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/ElementTypes.h>

namespace Zenthic3D
{
CServerBuilding::CServerBuilding(CGTAServerManager* manager) : CServerEntity(manager)
{
    SetType(ELEMENT_BUILDING);
    SetFlags(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC, false);
}

ReflectedClass* CServerBuilding::GetReflectedClass() const
{
    return GetGameManager()->GetScriptClass(CLASS_BUILDING);
}
} // namespace Zenthic3D
