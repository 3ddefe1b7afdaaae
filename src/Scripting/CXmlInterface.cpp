/*
 * Binds the XmlDocument and XmlElement script classes to native callbacks. Each callback gets the
 * CXmlInterface from its user data, resolves its receiver with GetThis against the matching class,
 * and writes any result into the state's return value; a false return passes on a failed receiver
 * or argument check. The constructors add the new object to the return value before calling
 * Release on it. All four attribute getters share one template that looks the attribute up by name
 * and hands its text to a converter chosen at registration.
 */
#include <Scripting/CXmlDocument.h>
#include <Scripting/CXmlElement.h>
#include <Scripting/CXmlInterface.h>

#include <Engine/CElementChunk.h>
#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Engine/StringManager.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace Zenthic3D
{
namespace
{
// User data is always the CXmlInterface that registered the callback.
CXmlInterface* Owner(void* userData)
{
    return static_cast<CXmlInterface*>(userData);
}

bool GetDocument(CNativeState* state, void* userData, CXmlDocument*& document)
{
    return state->GetThis(Owner(userData)->GetDocumentClass(), document);
}

bool GetElement(CNativeState* state, void* userData, CXmlElement*& element)
{
    return state->GetThis(Owner(userData)->GetElementClass(), element);
}

bool ConstructDocument(CNativeState* state, int, void* userData)
{
    auto* document =
        new CXmlDocument(Owner(userData)->GetDocumentClass(), Owner(userData)->GetElementClass());
    // The object goes into the return value before Release, so the return value holds it when the
    // creation reference is given up.
    state->m_RVal.AddObject(document);
    document->Release();
    return true;
}

bool GetRootElement(CNativeState* state, int, void* userData)
{
    CXmlDocument* document;
    if (!GetDocument(state, userData, document))
        return false;
    state->m_RVal.AddObject(document->GetRootElement());
    return true;
}

bool Load(CNativeState* state, int, void* userData)
{
    CXmlDocument* document;
    Stream* stream;
    if (!GetDocument(state, userData, document) || !state->CheckStream(0, stream))
        return false;
    // Load's success or failure goes back to the script as a boolean; only a bad receiver or a
    // non-stream argument makes the call itself fail.
    state->m_RVal.AddBoolean(document->Load(stream));
    return true;
}

bool ConstructElement(CNativeState* state, int, void* userData)
{
    // A script-made element starts with a new empty chunk that it owns, and no parent.
    auto* element = new CXmlElement(Owner(userData)->GetElementClass(), new CElementChunk());
    state->m_RVal.AddObject(element);
    element->Release();
    return true;
}

bool GetName(CNativeState* state, int, void* userData)
{
    CXmlElement* element;
    if (!GetElement(state, userData, element))
        return false;
    const std::string& name = element->GetChunk()->GetName();
    state->m_RVal.AddString(name.data(), name.size());
    return true;
}

bool GetText(CNativeState* state, int, void* userData)
{
    CXmlElement* element;
    if (!GetElement(state, userData, element))
        return false;
    size_t length;
    const char* text = element->GetChunk()->GetValue(&length);
    state->m_RVal.AddString(text, length);
    return true;
}

bool GetAttributes(CNativeState* state, int, void* userData)
{
    CXmlElement* element;
    if (!GetElement(state, userData, element))
        return false;
    state->m_RVal.Add(&element->GetChunk()->GetAttributes());
    return true;
}

bool GetChildrenCount(CNativeState* state, int, void* userData)
{
    CXmlElement* element;
    if (!GetElement(state, userData, element))
        return false;
    // Counts child wrappers, so chunk children that are not elements are left out of the count.
    state->m_RVal.AddNumber(static_cast<int32_t>(element->GetChildren().size()));
    return true;
}

bool GetChildren(CNativeState* state, int, void* userData)
{
    CXmlElement* element;
    if (!GetElement(state, userData, element))
        return false;
    // Sized to the child count, then filled with each child wrapper in order.
    auto* children = new CArgumentArray(element->GetChildren().size());
    for (const Strong<CXmlElement>& child : element->GetChildren())
        children->AddObject(child.Get());
    state->m_RVal.Append(children);
    return true;
}

bool GetParent(CNativeState* state, int, void* userData)
{
    CXmlElement* element;
    if (!GetElement(state, userData, element))
        return false;
    // The parent is held weakly, so this gives nothing once the parent wrapper is gone or after
    // the parent ran Clear.
    state->m_RVal.AddObject(element->GetParent());
    return true;
}

bool Clear(CNativeState* state, int, void* userData)
{
    CXmlElement* element;
    if (!GetElement(state, userData, element))
        return false;
    // After this, children and childrenCount show none, while a child the script still holds keeps
    // its own subtree.
    element->Clear();
    return true;
}

// Returns the attribute's text converted; false when the text does not convert.
using AttributeConverter = bool (*)(CNativeState* state, const char* text, size_t length);

// The explicit length keeps the whole attribute text, including any bytes after an embedded zero.
bool ReturnText(CNativeState* state, const char* text, size_t length)
{
    state->m_RVal.AddString(text, length);
    return true;
}

// Text that StringManager::ToBoolean rejects makes the getter report the attribute as missing.
bool ReturnBoolean(CNativeState* state, const char* text, size_t)
{
    bool value;
    if (!StringManager::ToBoolean(text, value))
        return false;
    state->m_RVal.AddBoolean(value);
    return true;
}

// Leading digits only, as "12abc" gives 12 and "abc" gives 0; values beyond 32 bits are clamped.
bool ReturnInteger(CNativeState* state, const char* text, size_t)
{
    long long value = strtoll(text, nullptr, 10);
    state->m_RVal.AddNumber(static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX)));
    return true;
}

bool ReturnFloat(CNativeState* state, const char* text, size_t)
{
    // No validation: text with no leading number gives 0, as in ReturnInteger.
    state->m_RVal.AddNumber(strtof(text, nullptr));
    return true;
}

template <AttributeConverter CONVERT> bool GetAttribute(CNativeState* state, int, void* userData)
{
    CXmlElement* element;
    const char* name;
    if (!GetElement(state, userData, element) || !state->CheckString(0, name))
        return false;
    size_t length;
    // Null when the element has no attribute with this name.
    const char* text = element->GetChunk()->Attribute(name, &length);
    // A missing attribute and one whose text will not convert raise the same error, so
    // getBoolAttribute on a non-boolean value reads as "doesn't exist".
    if (!text || !CONVERT(state, text, length))
        return state->Error("attribute %s doesn't exist", name);
    return true;
}
} // namespace

// The document class is registered first; both classes exist before any script can call
// ConstructDocument, which needs the element class too.
CXmlInterface::CXmlInterface(CScripting* scripting)
{
    RegisterDocumentClass(scripting);
    RegisterElementClass(scripting);
}

void CXmlInterface::RegisterDocumentClass(CScripting* scripting)
{
    m_pDocumentClass = scripting->m_Global.NewClass("XmlDocument");
    // Each callback receives this interface as user data, which Owner casts back.
    m_pDocumentClass->RegisterConstructor("t", ConstructDocument, this);
    m_pDocumentClass->AddProperty(this, "rootElement", ARGUMENT_OBJECT, GetRootElement);
    m_pDocumentClass->RegisterFunction("load", "tx", Load, this);
}

void CXmlInterface::RegisterElementClass(CScripting* scripting)
{
    m_pElementClass = scripting->m_Global.NewClass("XmlElement");
    m_pElementClass->RegisterConstructor("t", ConstructElement, this);
    m_pElementClass->AddProperty(this, "name", ARGUMENT_STRING, GetName);
    m_pElementClass->AddProperty(this, "text", ARGUMENT_STRING, GetText);
    m_pElementClass->AddProperty(this, "attributes", ARGUMENT_MAP, GetAttributes);
    m_pElementClass->AddProperty(this, "childrenCount", ARGUMENT_INTEGER, GetChildrenCount);
    m_pElementClass->AddProperty(this, "children", ARGUMENT_ARRAY, GetChildren);
    m_pElementClass->AddProperty(this, "parent", ARGUMENT_OBJECT, GetParent);
    m_pElementClass->RegisterFunction("clear", "t", Clear, this);
    // One template instance per converter; argument 0, the first after the receiver, is the
    // attribute name.
    m_pElementClass->RegisterFunction("getStringAttribute", "ts", GetAttribute<ReturnText>, this);
    m_pElementClass->RegisterFunction("getBoolAttribute", "ts", GetAttribute<ReturnBoolean>, this);
    m_pElementClass->RegisterFunction("getIntegerAttribute", "ts", GetAttribute<ReturnInteger>, this);
    m_pElementClass->RegisterFunction("getFloatAttribute", "ts", GetAttribute<ReturnFloat>, this);
}
} // namespace Zenthic3D
