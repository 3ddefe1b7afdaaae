#include "NativeCallHarness.h"
#include <Scripting/CXmlDocument.h>
#include <Scripting/CXmlElement.h>
#include <Scripting/CXmlInterface.h>
#include <Scripting/ScriptStreamClass.h>

#include <Engine/CArgumentMap.h>
#include <Engine/CElementChunk.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CScriptStream.h>

#include <gtest/gtest.h>

#include <list>
#include <string>

using namespace Zenthic3D;

namespace
{
const char* const DOCUMENT = R"(<?xml version="1.0"?>
<settings version="3">
    <first count="12abc" ratio="2.5kg" enabled="true" off="0" maybe="yes" word="abc"/>
    <!-- comments are not kept -->
    <second>text of second<leaf/></second>
</settings>)";

class XmlClasses : public ::testing::Test
{
protected:
    XmlClasses() : m_Xml(&m_Scripting) { RegisterStreamClass(&m_Scripting); }

    // A "Stream" object over a copy of the text; closed by the caller or at the end of the test.
    Strong<CScriptStream> OpenText(const std::string& text)
    {
        m_Texts.push_back(text);
        const std::string& stored = m_Texts.back();
        Strong<Stream> memory(new CMemoryStream(stored.data(), stored.size()));
        m_Streams.emplace_back(new CScriptStream(m_Scripting.m_Global.m_pStreamClass, memory.Get()));
        return m_Streams.back();
    }

    ~XmlClasses() override
    {
        for (Strong<CScriptStream>& stream : m_Streams)
        {
            if (!stream->IsClosed())
                stream->Close();
        }
    }

    CallOutcome LoadInto(CBaseObject* document, const std::string& text)
    {
        Strong<CScriptStream> stream = OpenText(text);
        return CallNative(m_Scripting, "XmlDocument:load", Args(static_cast<CBaseObject*>(stream.Get())),
                          document);
    }

    // A new document with DOCUMENT loaded.
    CallOutcome LoadedDocument()
    {
        CallOutcome document = Construct(m_Scripting, "XmlDocument", Args());
        EXPECT_EQ(LoadInto(ResultObject(document), DOCUMENT).m_Result, "b:true");
        return document;
    }

    std::string Get(const char* property, CBaseObject* receiver)
    {
        return GetProperty(m_Scripting, property, receiver).m_Result;
    }

    static CXmlElement* Child(CBaseObject* element, size_t index)
    {
        return static_cast<CXmlElement*>(element)->GetChildren().at(index).Get();
    }

    CScripting m_Scripting;
    CXmlInterface m_Xml;
    // Stable addresses: the memory streams read these texts in place.
    std::list<std::string> m_Texts;
    std::vector<Strong<CScriptStream>> m_Streams;
};

TEST_F(XmlClasses, LoadBuildsTheWrapperTreeWithParentLinks)
{
    CallOutcome document = LoadedDocument();
    CallOutcome rootOutcome = GetProperty(m_Scripting, "XmlDocument:rootElement", ResultObject(document));
    CBaseObject* root = ResultObject(rootOutcome);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetReflectedClass(), m_Xml.GetElementClass());
    EXPECT_EQ(Get("XmlElement:name", root), "s:settings");
    EXPECT_EQ(Get("XmlElement:childrenCount", root), "i:2");
    EXPECT_EQ(Get("XmlElement:children", root), "a[o:XmlElement,o:XmlElement]");
    EXPECT_EQ(Get("XmlElement:parent", root), "nil");

    CallOutcome children = GetProperty(m_Scripting, "XmlElement:children", root);
    auto* list = static_cast<CArgumentArray*>(children.m_pResult.Get());
    CBaseObject* first = list->GetAt(0)->ToObject();
    CBaseObject* second = list->GetAt(1)->ToObject();
    EXPECT_EQ(Get("XmlElement:name", first), "s:first");
    EXPECT_EQ(ResultObject(GetProperty(m_Scripting, "XmlElement:parent", first)), root);
    EXPECT_EQ(Get("XmlElement:text", second), "s:text of second");
    EXPECT_EQ(Get("XmlElement:text", first), "s:");
    EXPECT_EQ(Get("XmlElement:childrenCount", second), "i:1");
    EXPECT_EQ(ResultObject(GetProperty(m_Scripting, "XmlElement:parent", Child(second, 0))), second);
    // The same wrappers every time: the tree is built once per load.
    EXPECT_EQ(Child(root, 0), first);
}

TEST_F(XmlClasses, AttributesAreReadAsTextAndConvertedOnRequest)
{
    CallOutcome document = LoadedDocument();
    CXmlElement* first = Child(static_cast<CXmlDocument*>(ResultObject(document))->GetRootElement(), 0);

    struct Case
    {
        const char* m_Method;
        const char* m_Name;
        const char* m_Result; // null: the attribute counts as missing
    };
    const Case cases[] = {
        {"getStringAttribute", "count", "s:12abc"}, {"getStringAttribute", "COUNT", nullptr},
        {"getStringAttribute", "missing", nullptr}, {"getIntegerAttribute", "count", "i:12"},
        {"getIntegerAttribute", "word", "i:0"},     {"getIntegerAttribute", "missing", nullptr},
        {"getFloatAttribute", "ratio", "f:2.5"},    {"getFloatAttribute", "word", "f:0"},
        {"getBoolAttribute", "enabled", "b:true"},  {"getBoolAttribute", "off", "b:false"},
        {"getBoolAttribute", "maybe", nullptr},     {"getBoolAttribute", "missing", nullptr},
    };
    for (const Case& c : cases)
    {
        std::string path = std::string("XmlElement:") + c.m_Method;
        CallOutcome outcome = CallNative(m_Scripting, path.c_str(), Args(c.m_Name), first);
        if (c.m_Result)
            EXPECT_EQ(outcome.m_Result, c.m_Result) << c.m_Method << " " << c.m_Name;
        else
            EXPECT_EQ(outcome.m_Error, std::string("attribute ") + c.m_Name + " doesn't exist")
                << c.m_Method << " " << c.m_Name;
    }
    EXPECT_EQ(CallNative(m_Scripting, "XmlElement:getStringAttribute", Args(1), first).m_Error,
              "Expected string for argument 1");

    CallOutcome attributes = GetProperty(m_Scripting, "XmlElement:attributes", first);
    ASSERT_TRUE(attributes.m_pResult && attributes.m_pResult->IsDictionary()) << attributes.m_Result;
    auto* map = static_cast<CArgumentMap*>(attributes.m_pResult.Get());
    EXPECT_EQ(map->GetCount(), 6u);
    EXPECT_EQ(Describe(map->Get("ratio")), "s:2.5kg");
}

TEST_F(XmlClasses, FailedLoadKeepsThePreviousRoot)
{
    CallOutcome document = LoadedDocument();
    CBaseObject* object = ResultObject(document);
    CXmlElement* root = static_cast<CXmlDocument*>(object)->GetRootElement();
    EXPECT_EQ(LoadInto(object, "no markup here").m_Result, "b:false");
    EXPECT_EQ(ResultObject(GetProperty(m_Scripting, "XmlDocument:rootElement", object)), root);

    EXPECT_EQ(LoadInto(object, "<other/>").m_Result, "b:true");
    EXPECT_EQ(Get("XmlElement:name", static_cast<CXmlDocument*>(object)->GetRootElement()), "s:other");

    Strong<CScriptStream> closed = OpenText("<x/>");
    closed->Close();
    EXPECT_EQ(
        CallNative(m_Scripting, "XmlDocument:load", Args(static_cast<CBaseObject*>(closed.Get())), object)
            .m_Error,
        "Stream closed");
    EXPECT_EQ(CallNative(m_Scripting, "XmlDocument:load", Args("<x/>"), object).m_Error,
              "Expected Stream for argument 1");
}

TEST_F(XmlClasses, NewObjectsAreEmpty)
{
    CallOutcome document = Construct(m_Scripting, "XmlDocument", Args());
    EXPECT_EQ(Get("XmlDocument:rootElement", ResultObject(document)), "nil");

    CallOutcome element = Construct(m_Scripting, "XmlElement", Args());
    CBaseObject* object = ResultObject(element);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Get("XmlElement:name", object), "s:");
    EXPECT_EQ(Get("XmlElement:text", object), "s:");
    EXPECT_EQ(Get("XmlElement:childrenCount", object), "i:0");
    EXPECT_EQ(Get("XmlElement:children", object), "a[]");
    EXPECT_EQ(Get("XmlElement:parent", object), "nil");
    CallOutcome attributes = GetProperty(m_Scripting, "XmlElement:attributes", object);
    ASSERT_TRUE(attributes.m_pResult && attributes.m_pResult->IsDictionary());
    EXPECT_EQ(static_cast<CArgumentMap*>(attributes.m_pResult.Get())->GetCount(), 0u);
    EXPECT_TRUE(CallNative(m_Scripting, "XmlElement:clear", Args(), object).m_bSuccess);
}

TEST_F(XmlClasses, ClearDetachesChildrenThatScriptsMayStillHold)
{
    CallOutcome document = LoadedDocument();
    CXmlElement* root = static_cast<CXmlDocument*>(ResultObject(document))->GetRootElement();
    Strong<CXmlElement> second;
    second = Child(root, 1);

    EXPECT_TRUE(CallNative(m_Scripting, "XmlElement:clear", Args(), root).m_bSuccess);
    EXPECT_EQ(Get("XmlElement:childrenCount", root), "i:0");
    EXPECT_EQ(Get("XmlElement:children", root), "a[]");
    EXPECT_EQ(root->GetChunk()->GetChildCount(), 0u);

    EXPECT_EQ(Get("XmlElement:parent", second.Get()), "nil");
    EXPECT_EQ(Get("XmlElement:text", second.Get()), "s:text of second");
    EXPECT_EQ(Get("XmlElement:childrenCount", second.Get()), "i:1");
    EXPECT_EQ(second->GetChunk()->GetParent(), nullptr);
}

TEST_F(XmlClasses, HeldChildOutlivesItsDocument)
{
    Strong<CXmlElement> second;
    {
        CallOutcome document = LoadedDocument();
        CXmlElement* root = static_cast<CXmlDocument*>(ResultObject(document))->GetRootElement();
        second = Child(root, 1);
    }
    // The document, the root and the first child are gone; the held child keeps its subtree.
    EXPECT_EQ(Get("XmlElement:parent", second.Get()), "nil");
    EXPECT_EQ(Get("XmlElement:name", second.Get()), "s:second");
    EXPECT_EQ(Get("XmlElement:text", second.Get()), "s:text of second");
    CXmlElement* leaf = Child(second.Get(), 0);
    EXPECT_EQ(Get("XmlElement:name", leaf), "s:leaf");
    EXPECT_EQ(ResultObject(GetProperty(m_Scripting, "XmlElement:parent", leaf)), second.Get());
    EXPECT_EQ(second->GetChunk()->GetChild(0), leaf->GetChunk());
}
} // namespace
