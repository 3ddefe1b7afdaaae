#include <Multiplayer/CArgumentNetObject.h>

#include <Multiplayer/CNetObjectMgr.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
CArgumentNetObject::CArgumentNetObject(CNetObjectMgr* manager, CNetObject* object)
    : CArgumentObject(ARGUMENT_NETOBJECT, object),
      m_NetworkId(object ? object->GetId() : CNetObject::INVALID_NETWORK_ID)
{
    SetNetObjectMgr(manager);
}

void CArgumentNetObject::InstallFactory()
{
    CArgument::SetNetObjectFactory([](CNetObjectMgr* manager) -> CArgument*
                                   { return new CArgumentNetObject(manager, nullptr); });
}

CNetObject* CArgumentNetObject::GetNetObject() const
{
    return static_cast<CNetObject*>(GetObject());
}

bool CArgumentNetObject::Read(Stream* stream)
{
    if (!CBinaryReader(stream).ReadInt32(m_NetworkId))
        return false;
    CNetObjectMgr* manager = GetNetObjectMgr();
    m_pObject = manager ? manager->GetObjectFromId(m_NetworkId) : nullptr;
    return true;
}

bool CArgumentNetObject::GetSize(size_t& size) const
{
    size = sizeof(int32_t);
    return true;
}

bool CArgumentNetObject::Write(Stream* stream) const
{
    // A destroyed element is -1: its old id may already name another element.
    CNetObject* object = GetNetObject();
    return CBinaryWriter(stream).WriteInt32(object ? object->GetId() : m_NetworkId);
}

CArgument* CArgumentNetObject::Clone() const
{
    auto* clone = new CArgumentNetObject(GetNetObjectMgr(), GetNetObject());
    clone->m_NetworkId = m_NetworkId;
    return clone;
}
} // namespace Zenthic3D
