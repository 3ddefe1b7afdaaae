// The script "XmlElement": one element chunk of a document, its parent wrapper and its child wrappers.
// Each wrapper owns its chunk, so a child a script still holds keeps its subtree after the document goes.
#pragma once

#include <Engine/CBaseObject.h>
#include <Engine/Strong.h>
#include <Engine/Weak.h>

#include <vector>

namespace Zenthic3D
{
class CElementChunk;

class CXmlElement : public CBaseObject
{
public:
    // Takes ownership of the chunk.
    CXmlElement(ReflectedClass* elementClass, CElementChunk* chunk, CXmlElement* parent = nullptr);
    // Dissolves the children first, then detaches the chunk from its parent chunk and deletes it.
    ~CXmlElement() override;

    // Wraps every element child of the chunk, in order, and their children in turn.
    void BuildTree();
    // Detaches every child chunk from this element's chunk and releases the child wrappers; a child
    // still held elsewhere keeps its chunk and reads no parent.
    void Clear();

    CElementChunk* GetChunk() const { return m_pChunk; }
    CXmlElement* GetParent() const { return m_pParent.Get(); }
    const std::vector<Strong<CXmlElement>>& GetChildren() const { return m_Children; }

private:
    CElementChunk* m_pChunk;
    Weak<CXmlElement> m_pParent;
    std::vector<Strong<CXmlElement>> m_Children;
};
} // namespace Zenthic3D
