#include <Server/Elements/CServerObject.h>

#include <Server/Elements/ElementTypes.h>

namespace Zenthic3D
{
CServerObject::CServerObject(CGTAServerManager* manager) : CServerPhysical(manager)
{
    SetType(ELEMENT_OBJECT);
    SetFlags(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC, false);
}
} // namespace Zenthic3D
