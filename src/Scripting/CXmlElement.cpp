/*
 * Wraps element chunks as script objects. BuildTree walks the chunk's children depth first,
 * creating one wrapper per element-type child with this wrapper as its weak parent. Clear and the
 * destructor cut the links to child chunks and wrappers before those wrappers are released, so
 * each chunk is deleted by its own wrapper.
 */
#include <Scripting/CXmlElement.h>

#include <Engine/CElementChunk.h>

namespace Zenthic3D
{
CXmlElement::CXmlElement(ReflectedClass* elementClass, CElementChunk* chunk, CXmlElement* parent)
    : m_pChunk(chunk), m_pParent(parent)
{
    SetReflectedClass(elementClass);
}

CXmlElement::~CXmlElement()
{
    // Children are dissolved first, so their chunks are no longer tied to this chunk when it is
    // deleted.
    Clear();
    m_pChunk->Orphan();
    delete m_pChunk;
}

void CXmlElement::BuildTree()
{
    for (size_t index = 0; index < m_pChunk->GetChildCount(); ++index)
    {
        CChunk* child = m_pChunk->GetChild(index);
        // Only element-type children get wrappers; the type test runs before the cast, and other
        // chunk types are skipped.
        auto* childElement =
            child->GetType() == CHUNK_ELEMENT ? dynamic_cast<CElementChunk*>(child) : nullptr;
        if (!childElement)
            continue;
        m_Children.emplace_back(new CXmlElement(GetReflectedClass(), childElement, this));
        // Recursing right after each append builds the tree depth first, in chunk order.
        m_Children.back()->BuildTree();
    }
}

void CXmlElement::Clear()
{
    for (Strong<CXmlElement>& child : m_Children)
    {
        child->m_pChunk->Orphan();
        child->m_pParent = nullptr;
    }
    m_Children.clear();
}
} // namespace Zenthic3D
