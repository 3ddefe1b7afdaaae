// Value standing for an engine object; holds one counted reference to it. Has no stream form.
#pragma once

#include <Engine/CArgument.h>
#include <Engine/CBaseObject.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
class CArgumentObject : public CArgument
{
public:
    explicit CArgumentObject(CBaseObject* object);

    CBaseObject* GetObject() const { return m_pObject.Get(); }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

protected:
    // For the replicated-object value, which shares this payload under its own tag.
    CArgumentObject(uint8_t type, CBaseObject* object);

    Strong<CBaseObject> m_pObject;
};
} // namespace Zenthic3D
