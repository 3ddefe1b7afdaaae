#include <Server/Elements/CServerObject.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/ElementTypes.h>

namespace Zenthic3D
{
CServerObject::CServerObject(CGTAServerManager* manager) : CServerPhysical(manager)
{
    SetType(ELEMENT_OBJECT);
    SetFlags(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC, false);
}

ReflectedClass* CServerObject::GetReflectedClass() const
{
    return GetGameManager()->GetScriptClass(CLASS_OBJECT);
}
} // namespace Zenthic3D
