#include "CDumpDocumentationCommandHandler.h"
#include "CCommandHandlers.h"
#include "CResourceMgr.h"

#include <Engine/CFileSystem.h>
#include <Engine/Context.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <tinyxml2.h>

#include <map>
#include <string>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace Zenthic3D
{
namespace
{
const char* const MASK_LEGEND =
    "\n        Mask Values\n\n        b - bool\n        i - int32\n        f - float\n"
    "        s - string\n        c - function/callback\n        x - class/instance\n"
    "        z - vector2D\n        v - vector3D\n        t - thiscall\n"
    "        | - optional arguments\n        * - infinite arguments\n"
    "        . - any type\n    ";

// The word the documentation uses for a property's declared value type; null writes none.
const char* GetTypeWord(uint8_t type)
{
    switch (type)
    {
    case 0:
        return "void";
    case 1:
        return "bool";
    case 2:
        return "string";
    case 4:
        return "int";
    case 5:
    case 16:
        return "number";
    case 6:
        return "NetObject";
    case 7:
        return "Object";
    case 8:
        return "Vector2D";
    case 9:
        return "Vector3D";
    case 10:
        return "Vector4D";
    case 11:
        return "Matrix4x4";
    case 15:
        return "int64";
    default:
        return nullptr;
    }
}

XMLDocument* NewDocument(XMLDocument& document, const char* rootName, XMLElement** root)
{
    document.InsertEndChild(document.NewDeclaration());
    *root = document.NewElement(rootName);
    document.InsertEndChild(*root);
    return &document;
}

// Saves through the file system; nothing when the folder cannot be reached.
void Save(XMLDocument& document, const char* fileName)
{
    std::string path = std::string("/Documentation/") + fileName;
    Strong<Stream> stream(GGlobal::m_pContext->GetFileSystem()->Create(path.c_str()));
    if (!stream)
        return;
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    stream->Write(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

void WriteDefines(const CDefineHandlers& defines)
{
    XMLDocument document;
    XMLElement* root;
    NewDocument(document, "Defines", &root);
    for (const IntDefine& define : defines.GetDefines())
    {
        XMLElement* element = root->InsertNewChildElement("Define");
        element->SetAttribute("Name", define.m_Name.c_str());
        element->SetAttribute("Value", std::to_string(define.GetValue()).c_str());
    }
    Save(document, "Defines.xml");
}

void WriteEventTypes(const CEventHandlers& events)
{
    XMLDocument document;
    XMLElement* root;
    NewDocument(document, "EventTypes", &root);
    for (const auto& entry : events.GetEventTypes())
    {
        const CEventType& type = *entry.second;
        root->InsertNewComment(type.GetDescription().c_str());
        XMLElement* element = root->InsertNewChildElement("EventType");
        element->SetAttribute("Name", type.GetName().c_str());
        element->SetAttribute("Hash", type.GetKey());
        if (type.GetRequiredArguments() != -1)
            element->SetAttribute("Arguments", type.GetRequiredArguments());
        element->SetAttribute("CanPreventDefault", type.IsCancellable() ? "true" : "false");
    }
    Save(document, "EventTypes.xml");
}

void WriteCommands(const CCommandHandlers& commands)
{
    XMLDocument document;
    XMLElement* root;
    NewDocument(document, "Commands", &root);
    for (const auto& entry : commands.GetHandlers())
    {
        XMLElement* element = root->InsertNewChildElement("Command");
        element->SetAttribute("Name", entry.second->GetName().c_str());
        element->SetAttribute("Hash", entry.second->GetKey());
    }
    Save(document, "Commands.xml");
}

template <class Properties> void WriteProperties(XMLElement* parent, const Properties& properties)
{
    for (const auto& property : properties)
    {
        XMLElement* element = parent->InsertNewChildElement("Property");
        element->SetAttribute("Name", property->m_Name.c_str());
        element->SetAttribute("ReadOnly", property->IsReadOnly() ? "true" : "false");
        element->SetAttribute("Obsolete", property->m_bObsolete ? "true" : "false");
        if (const char* word = GetTypeWord(property->m_Type))
            element->SetAttribute("Type", word);
    }
}

template <class Functions> void WriteFunctions(XMLElement* parent, const Functions& functions)
{
    for (const auto& function : functions)
    {
        const ScriptFunction& entry = function->m_Function;
        XMLElement* element = parent->InsertNewChildElement("Function");
        element->SetAttribute("Name", entry.GetName().c_str());
        element->SetAttribute("Mask", entry.GetMask().c_str());
        element->SetAttribute("RequiredArguments",
                              ScriptFunction::GetRequiredArguments(entry.GetMask().c_str()));
        element->SetAttribute("Obsolete", function->m_bObsolete ? "true" : "false");
    }
}

void WriteNamespace(XMLElement* parent, const ReflectedNamespace& ns)
{
    XMLElement* element = parent->InsertNewChildElement("Namespace");
    element->SetAttribute("Name", ns.GetName().c_str());
    WriteProperties(element, ns.GetProperties());
    WriteFunctions(element, ns.GetFunctions());
    // A derived class goes inside its parent's element, which comes earlier in the same namespace.
    std::map<const ReflectedClass*, XMLElement*> classElements;
    for (const auto& reflectedClass : ns.GetClasses())
    {
        auto parentElement = classElements.find(reflectedClass->GetParent());
        XMLElement* container = parentElement != classElements.end() ? parentElement->second : element;
        XMLElement* classElement = container->InsertNewChildElement("Class");
        classElement->SetAttribute("Name", reflectedClass->GetName().c_str());
        WriteProperties(classElement, reflectedClass->GetProperties());
        WriteFunctions(classElement, reflectedClass->GetFunctions());
        classElements[reflectedClass.get()] = classElement;
    }
    for (const auto& child : ns.GetNamespaces())
        WriteNamespace(element, *child);
}

void WriteDocumentation(const CScripting& scripting)
{
    XMLDocument document;
    XMLElement* root;
    NewDocument(document, "Documentation", &root);
    root->InsertNewComment(MASK_LEGEND);
    WriteNamespace(root, scripting.m_Global);
    Save(document, "Documentation.xml");
}
} // namespace

void CDumpDocumentationCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
    WriteDefines(m_pResourceMgr->GetDefineHandlers());
    WriteEventTypes(m_pResourceMgr->GetEventHandlers());
    WriteCommands(m_pResourceMgr->GetCommandHandlers());
    WriteDocumentation(m_pResourceMgr->GetScripting());
    GetOwner()->GetLogger()->LogFormatted(LOG_INFO, "Documentation dumped");
}
} // namespace Zenthic3D
