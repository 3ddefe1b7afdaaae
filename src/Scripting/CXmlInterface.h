// Registers the script classes "XmlDocument" and "XmlElement", through which scripts read documents.
#pragma once

namespace Zenthic3D
{
class CScripting;
class ReflectedClass;

class CXmlInterface
{
public:
    explicit CXmlInterface(CScripting* scripting);
    CXmlInterface(const CXmlInterface&) = delete;
    CXmlInterface& operator=(const CXmlInterface&) = delete;

    ReflectedClass* GetDocumentClass() const { return m_pDocumentClass; }
    ReflectedClass* GetElementClass() const { return m_pElementClass; }

private:
    void RegisterDocumentClass(CScripting* scripting);
    void RegisterElementClass(CScripting* scripting);

    ReflectedClass* m_pDocumentClass = nullptr;
    ReflectedClass* m_pElementClass = nullptr;
};
} // namespace Zenthic3D
