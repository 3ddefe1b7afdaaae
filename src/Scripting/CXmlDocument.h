// The script "XmlDocument": a loaded chunk document seen through its root element wrapper.
#pragma once

#include <Scripting/CXmlElement.h>

#include <Engine/CBaseObject.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
class Stream;

class CXmlDocument : public CBaseObject
{
public:
    CXmlDocument(ReflectedClass* documentClass, ReflectedClass* elementClass);

    // Loads XML or a binary chunk document; on failure the previous root stays.
    bool Load(Stream* stream);
    // Null before the first successful load.
    CXmlElement* GetRootElement() const { return m_pRootElement.Get(); }

private:
    ReflectedClass* m_pElementClass;
    Strong<CXmlElement> m_pRootElement;
};
} // namespace Zenthic3D
