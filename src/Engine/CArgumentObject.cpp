#include <Engine/CArgumentObject.h>

namespace Zenthic3D
{
CArgumentObject::CArgumentObject(CBaseObject* object) : CArgumentObject(ARGUMENT_OBJECT, object) {}

CArgumentObject::CArgumentObject(uint8_t type, CBaseObject* object) : CArgument(type)
{
    m_pObject = object;
}

// An object reference means nothing to a peer or a file.
bool CArgumentObject::Read(Stream*)
{
    return false;
}
bool CArgumentObject::GetSize(size_t&) const
{
    return false;
}
bool CArgumentObject::Write(Stream*) const
{
    return false;
}

CArgument* CArgumentObject::Clone() const
{
    CArgumentObject* clone = new CArgumentObject(m_pObject.Get());
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
