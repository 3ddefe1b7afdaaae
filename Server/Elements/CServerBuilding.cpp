#include <Server/Elements/CServerBuilding.h>

#include <Server/Elements/ElementTypes.h>

namespace Zenthic3D
{
CServerBuilding::CServerBuilding(CGTAServerManager* manager) : CServerEntity(manager)
{
    SetType(ELEMENT_BUILDING);
    SetFlags(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC, false);
}
} // namespace Zenthic3D
