// An element reference inside an argument list or element data: it travels as the element's network id.
#pragma once

#include <Engine/CArgumentObject.h>

namespace Zenthic3D
{
class CNetObject;
class CNetObjectMgr;

class CArgumentNetObject : public CArgumentObject
{
public:
    CArgumentNetObject(CNetObjectMgr* manager, CNetObject* object);

    // Makes the containers of this process read element references through this manager.
    static void InstallFactory();

    CNetObject* GetNetObject() const;

    // A negative or unknown id reads as a null reference.
    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    // The object's current id (-1 once destroyed); the id that was read when no object was found.
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    int32_t m_NetworkId;
};
} // namespace Zenthic3D
