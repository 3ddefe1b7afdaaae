/*
 * Writes the documentation dump. Execute writes four XML files in turn, for defines, event types,
 * commands and the scripting API, then logs a line through the command table's logger. Each writer
 * builds a pugixml document with a declaration and a named root, fills it from the owning registry
 * and saves it through the engine file system under /Documentation/. The API file walks the global
 * namespace recursively and nests each class under its parent when the parent was written earlier
 * in the same namespace. It begins with a comment explaining the argument mask letters.
 */
#include <Scripting/CCommandHandlers.h>
#include <Scripting/CDumpDocumentationCommandHandler.h>
#include <Scripting/CResourceMgr.h>

#include <Engine/CFileSystem.h>
#include <Engine/Context.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <pugixml.hpp>

#include <map>
#include <string>

namespace Zenthic3D
{
namespace
{
// Written verbatim as the first comment of Documentation.xml; the letters are those found in each
// function's Mask attribute and in the masks passed to RegisterFunction.
const char* const MASK_LEGEND =
    "\n        Mask Values\n\n        b - bool\n        i - int32\n        f - float\n"
    "        s - string\n        c - function/callback\n        x - class/instance\n"
    "        z - vector2D\n        v - vector3D\n        t - thiscall\n"
    "        | - optional arguments\n        * - infinite arguments\n"
    "        . - any type\n    ";

// The word the documentation uses for a property's declared value type; null writes none.
const char* GetTypeWord(uint8_t type)
{
    // Values 5 and 16 both document as "number"; any value not listed yields null, and
    // WriteProperties then writes no Type attribute.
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

// A document with its declaration and the root element, which is returned.
pugi::xml_node NewDocument(pugi::xml_document& document, const char* rootName)
{
    // The declaration is appended before the root so it comes first in the saved file.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    return document.append_child(rootName);
}

// Adapts pugixml's output callback to an engine Stream, passing each chunk straight through as
// pugixml produces it.
struct StreamWriter : pugi::xml_writer
{
    explicit StreamWriter(Stream* stream) : m_pStream(stream) {}
    void write(const void* data, size_t size) override { m_pStream->Write(data, size); }
    Stream* m_pStream;
};

// Saves through the file system; nothing when the folder cannot be reached.
void Save(const pugi::xml_document& document, const char* fileName)
{
    std::string path = std::string("/Documentation/") + fileName;
    Strong<Stream> stream(GGlobal::m_pContext->GetFileSystem()->Create(path.c_str()));
    if (!stream)
        return;
    StreamWriter writer(stream.Get());
    // Saves with four-space indentation and UTF-8 encoding, matching the declaration written by
    // NewDocument.
    document.save(writer, "    ", pugi::format_default, pugi::encoding_utf8);
}

void WriteDefines(const CDefineHandlers& defines)
{
    pugi::xml_document document;
    pugi::xml_node root = NewDocument(document, "Defines");
    for (const IntDefine& define : defines.GetDefines())
    {
        pugi::xml_node element = root.append_child("Define");
        element.append_attribute("Name") = define.m_Name.c_str();
        // Values are written as decimal text via std::to_string.
        element.append_attribute("Value") = std::to_string(define.GetValue()).c_str();
    }
    Save(document, "Defines.xml");
}

void WriteEventTypes(const CEventHandlers& events)
{
    pugi::xml_document document;
    pugi::xml_node root = NewDocument(document, "EventTypes");
    for (const auto& entry : events.GetEventTypes())
    {
        const CEventType& type = *entry.second;
        // Each event type is preceded by a comment holding its description; types created by the
        // addEvent script function have an empty description.
        root.append_child(pugi::node_comment).set_value(type.GetDescription().c_str());
        pugi::xml_node element = root.append_child("EventType");
        element.append_attribute("Name") = type.GetName().c_str();
        element.append_attribute("Hash") = type.GetKey();
        // -1 means no required argument count, so the Arguments attribute is left out; addEvent
        // stores -1 when the script gives no count.
        if (type.GetRequiredArguments() != -1)
            element.append_attribute("Arguments") = type.GetRequiredArguments();
        element.append_attribute("CanPreventDefault") = type.IsCancellable() ? "true" : "false";
    }
    Save(document, "EventTypes.xml");
}

void WriteCommands(const CCommandHandlers& commands)
{
    pugi::xml_document document;
    pugi::xml_node root = NewDocument(document, "Commands");
    // Entries come from an unordered map, so Command elements follow the map's iteration order,
    // not the order of registration or of names.
    for (const auto& entry : commands.GetHandlers())
    {
        pugi::xml_node element = root.append_child("Command");
        element.append_attribute("Name") = entry.second->GetName().c_str();
        // Hash is the key the command table uses for lookup, from CCommandHandlers::GetKey.
        element.append_attribute("Hash") = entry.second->GetKey();
    }
    Save(document, "Commands.xml");
}

template <class Properties> void WriteProperties(pugi::xml_node parent, const Properties& properties)
{
    for (const auto& property : properties)
    {
        pugi::xml_node element = parent.append_child("Property");
        element.append_attribute("Name") = property->m_Name.c_str();
        element.append_attribute("ReadOnly") = property->IsReadOnly() ? "true" : "false";
        element.append_attribute("Obsolete") = property->m_bObsolete ? "true" : "false";
        if (const char* word = GetTypeWord(property->m_Type))
            element.append_attribute("Type") = word;
    }
}

template <class Functions> void WriteFunctions(pugi::xml_node parent, const Functions& functions)
{
    for (const auto& function : functions)
    {
        const ScriptFunction& entry = function->m_Function;
        pugi::xml_node element = parent.append_child("Function");
        element.append_attribute("Name") = entry.GetName().c_str();
        element.append_attribute("Mask") = entry.GetMask().c_str();
        // RequiredArguments is derived from the same mask text written just above, so the two
        // attributes agree.
        element.append_attribute("RequiredArguments") =
            ScriptFunction::GetRequiredArguments(entry.GetMask().c_str());
        element.append_attribute("Obsolete") = function->m_bObsolete ? "true" : "false";
    }
}

void WriteNamespace(pugi::xml_node parent, const ReflectedNamespace& ns)
{
    pugi::xml_node element = parent.append_child("Namespace");
    element.append_attribute("Name") = ns.GetName().c_str();
    WriteProperties(element, ns.GetProperties());
    WriteFunctions(element, ns.GetFunctions());
    // A derived class goes inside its parent's element, which comes earlier in the same namespace.
    std::map<const ReflectedClass*, pugi::xml_node> classElements;
    for (const auto& reflectedClass : ns.GetClasses())
    {
        // A class whose parent is null, outside this namespace or not yet written is placed
        // directly under the namespace element.
        auto parentElement = classElements.find(reflectedClass->GetParent());
        pugi::xml_node container = parentElement != classElements.end() ? parentElement->second : element;
        pugi::xml_node classElement = container.append_child("Class");
        classElement.append_attribute("Name") = reflectedClass->GetName().c_str();
        WriteProperties(classElement, reflectedClass->GetProperties());
        WriteFunctions(classElement, reflectedClass->GetFunctions());
        // Recorded after writing, so later classes naming this one as parent nest inside it.
        classElements[reflectedClass.get()] = classElement;
    }
    // Child namespaces come after the classes and recurse, so namespace nesting in the file
    // mirrors the script API.
    for (const auto& child : ns.GetNamespaces())
        WriteNamespace(element, *child);
}

void WriteDocumentation(const CScripting& scripting)
{
    pugi::xml_document document;
    pugi::xml_node root = NewDocument(document, "Documentation");
    // The legend comment precedes the global namespace element, so it opens the file's content.
    root.append_child(pugi::node_comment).set_value(MASK_LEGEND);
    WriteNamespace(root, scripting.m_Global);
    Save(document, "Documentation.xml");
}
} // namespace

// Command name, parameters and client are ignored, and the four files are written in this order on
// every run.
void CDumpDocumentationCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
    WriteDefines(m_pResourceMgr->GetDefineHandlers());
    WriteEventTypes(m_pResourceMgr->GetEventHandlers());
    WriteCommands(m_pResourceMgr->GetCommandHandlers());
    WriteDocumentation(m_pResourceMgr->GetScripting());
    // Logged through the owner's current logger, which the remote console may have replaced while
    // the command runs.
    GetOwner()->GetLogger()->LogFormatted(LOG_INFO, "Documentation dumped");
}
} // namespace Zenthic3D
