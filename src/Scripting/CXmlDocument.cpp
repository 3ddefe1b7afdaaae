/*
 * Reads a chunk document from a stream and wraps its top element chunk in a root element wrapper,
 * whose whole tree is built before it replaces the current root.
 */
#include <Scripting/CXmlDocument.h>

#include <Engine/CElementChunk.h>

namespace Zenthic3D
{
CXmlDocument::CXmlDocument(ReflectedClass* documentClass, ReflectedClass* elementClass)
    : m_pElementClass(elementClass)
{
    SetReflectedClass(documentClass);
}

bool CXmlDocument::Load(Stream* stream)
{
    CElementChunk* top = CElementChunk::Load(stream);
    if (!top)
        return false;
    Strong<CXmlElement> root(new CXmlElement(m_pElementClass, top));
    root->BuildTree();
    // Assigned only after BuildTree succeeds, so an unreadable stream leaves the earlier tree in
    // place.
    m_pRootElement = std::move(root);
    return true;
}
} // namespace Zenthic3D
