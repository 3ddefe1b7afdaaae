#include <Engine/CArgumentValue.h>
#include <Engine/CChunkTypes.h>
#include <Engine/CDataChunk.h>
#include <Engine/CElementChunk.h>
#include <Engine/CHistoryChunk.h>
#include <Engine/CImageDataChunk.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CRootChunk.h>
#include <Engine/CTextureChunk.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/StringManager.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Zenthic3D;
using Bytes = std::vector<uint8_t>;

namespace
{
std::unique_ptr<CElementChunk> LoadBytes(const Bytes& bytes)
{
    Strong<Stream> stream(new CMemoryStream(bytes.data(), bytes.size()));
    return std::unique_ptr<CElementChunk>(CElementChunk::Load(stream.Get()));
}

std::unique_ptr<CElementChunk> LoadText(const std::string& text)
{
    return LoadBytes(Bytes(text.begin(), text.end()));
}

void PutU16(Bytes& bytes, uint16_t value)
{
    bytes.insert(bytes.end(), {uint8_t(value), uint8_t(value >> 8)});
}
void PutU32(Bytes& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}
void PutText(Bytes& bytes, const std::string& text)
{
    bytes.push_back(static_cast<uint8_t>(text.size())); // the names here stay below 128 bytes
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// A chunk as the binary form describes it; element payloads are made by the element itself.
struct Node
{
    uint32_t type;
    std::string name;
    Bytes data;
    std::vector<Node> children;
};

Bytes ElementData(const char* value, std::vector<std::pair<const char*, const char*>> attributes)
{
    CElementChunk element;
    element.SetValue(value, strlen(value));
    for (auto& [name, text] : attributes)
        element.GetAttributes().Set(name, new CArgumentString(text));
    Strong<CUnlimitedStream> stream(new CUnlimitedStream());
    EXPECT_TRUE(element.WriteData(stream.Get()));
    return Bytes(stream->GetData(), stream->GetData() + stream->GetLength());
}

Node Element(const std::string& name, Bytes data, std::vector<Node> children = {})
{
    return Node{CHUNK_ELEMENT, name, std::move(data), std::move(children)};
}

// Version 6 pads its header and the space after the data, which the reader must skip.
void Encode(Bytes& out, const Node& node, uint32_t version)
{
    if (version == 6)
    {
        PutU16(out, static_cast<uint16_t>(node.name.size() + 1 + 3));
        PutText(out, node.name);
        out.insert(out.end(), {0xee, 0xee, 0xee});
        PutU32(out, static_cast<uint32_t>(4 + node.data.size() + 2));
        PutU32(out, static_cast<uint32_t>(node.data.size()));
        out.insert(out.end(), node.data.begin(), node.data.end());
        out.insert(out.end(), {0xdd, 0xdd});
        PutU16(out, static_cast<uint16_t>(node.children.size()));
    }
    else
    {
        PutText(out, node.name);
        PutU32(out, static_cast<uint32_t>(node.data.size()));
        out.insert(out.end(), node.data.begin(), node.data.end());
        PutU32(out, static_cast<uint32_t>(node.children.size()));
    }
    for (const Node& child : node.children)
    {
        PutU32(out, child.type);
        Encode(out, child, version);
    }
}

Bytes Header(uint8_t mode, uint32_t version)
{
    Bytes out = {'H', 'B', 'F', mode};
    PutU32(out, version);
    if (version > 7)
        PutU32(out, 0);
    return out;
}

// The top-level chunk holds the document element as its first child.
Bytes PlainDocument(uint32_t version, const Node& document)
{
    Bytes out = Header(0xff, version);
    PutU32(out, 0);
    Encode(out, Node{0, "", {}, {document}}, version);
    return out;
}

Bytes CompressedDocument(uint32_t version, const Node& document)
{
    Bytes body;
    PutU32(body, 0);
    Encode(body, Node{0, "", {}, {document}}, version);
    uLongf size = compressBound(body.size());
    Bytes compressed(size);
    EXPECT_EQ(compress2(compressed.data(), &size, body.data(), body.size(), 9), Z_OK);
    compressed.resize(size);

    Bytes out = Header('Z', version);
    PutU32(out, static_cast<uint32_t>(body.size()));
    PutU32(out, static_cast<uint32_t>(compressed.size()));
    PutU32(out, 0);
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

// A server document mixing elements with the other chunk kinds.
Node ServerDocument()
{
    Bytes history = {'l', 'o', 'g'};
    return Element(
        "server", ElementData("v", {{"port", "22000"}}),
        {Element("resource", ElementData("", {{"src", "a"}})), Node{CHUNK_DATA, "blob", {1, 2, 3}, {}},
         Node{500, "future", {9}, {Element("inner", ElementData("", {}))}},
         Node{CHUNK_HISTORY, "history", history, {}}, Element("Resource", ElementData("", {{"src", "b"}}))});
}

void ExpectServerDocument(const CElementChunk* server)
{
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetName(), "server");
    EXPECT_EQ(server->GetParent(), nullptr);
    EXPECT_STREQ(server->GetValue(), "v");
    EXPECT_STREQ(server->Attribute("port"), "22000");
    ASSERT_EQ(server->GetChildCount(), 5u);

    CElementChunk* first = server->FindChunk(0, "RESOURCE");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Attribute("src"), "a");
    CElementChunk* second = server->FindChunk(first->GetIndex() + 1, "resource");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->Attribute("src"), "b");
    EXPECT_EQ(server->FindChunk(second->GetIndex() + 1, "resource"), nullptr);

    auto* blob = dynamic_cast<CDataChunk*>(server->GetChild(1));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->GetSize(), 3u);
    EXPECT_EQ(blob->GetData()[2], 3);
    // An unregistered type survives as data with its id and keeps its children.
    auto* future = dynamic_cast<CDataChunk*>(server->GetChild(2));
    ASSERT_NE(future, nullptr);
    EXPECT_EQ(future->GetType(), 500u);
    EXPECT_EQ(future->GetSize(), 1u);
    ASSERT_EQ(future->GetChildCount(), 1u);
    EXPECT_EQ(future->GetChild(0)->GetName(), "inner");
    auto* history = dynamic_cast<CHistoryChunk*>(server->GetChild(3));
    ASSERT_NE(history, nullptr);
    EXPECT_STREQ(history->GetText(), "log");
}
} // namespace

TEST(ChunkDocument, XmlLoadsTheSameWithOrWithoutByteOrderMark)
{
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<!-- settings -->\n<server>\n"
        "  <MaxPlayers>32</MaxPlayers>\n  <resource src=\"a\"/>\n  <resource src=\"b\"/>\n"
        "</server>\n";
    for (const std::string& prefix : {std::string(), std::string("\xEF\xBB\xBF")})
    {
        auto server = LoadText(prefix + xml);
        ASSERT_NE(server, nullptr) << prefix.size();
        EXPECT_EQ(server->GetName(), "server");
        ASSERT_EQ(server->GetChildCount(), 3u);
        CElementChunk* maxPlayers = server->FindChunk(0, "maxplayers");
        ASSERT_NE(maxPlayers, nullptr);
        EXPECT_STREQ(maxPlayers->GetValue(), "32");
        CElementChunk* resource = server->FindChunk(0, "resource");
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->GetIndex(), 1u);
        EXPECT_STREQ(server->FindChunk(resource->GetIndex() + 1, "resource")->Attribute("src"), "b");
    }
}

TEST(ChunkDocument, AttributesMatchExactlyAndTheLaterOfRepeatedNamesWins)
{
    auto element =
        LoadText("<script src=\"main.nut\" type='server' src=\"later.nut\" Type=\"x\" empty=\"\"/>");
    ASSERT_NE(element, nullptr);
    size_t length = 0;
    EXPECT_STREQ(element->Attribute("src", &length), "later.nut");
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(element->Attribute("SRC"), nullptr);
    EXPECT_STREQ(element->Attribute("type"), "server");
    EXPECT_STREQ(element->Attribute("Type"), "x");
    EXPECT_STREQ(element->Attribute("empty"), "");
    EXPECT_EQ(element->GetAttributes().GetCount(), 4u);

    // Only string attributes are texts.
    element->GetAttributes().Set("number", new CArgumentInteger(3));
    EXPECT_EQ(element->Attribute("number"), nullptr);
}

TEST(ChunkDocument, RepeatedAttributesAreResolvedThroughoutTheDocument)
{
    auto root = LoadText("<root a=\"1\"><!-- <x a='c' a='d'> --><item a=\"2\" b='>' a=\"3\">text</item>"
                         "<![CDATA[<y a='1' a='2'>]]></root>");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Attribute("a"), "1");
    ASSERT_EQ(root->GetChildCount(), 1u);
    auto* item = static_cast<CElementChunk*>(root->GetChild(0));
    EXPECT_STREQ(item->Attribute("a"), "3");
    EXPECT_STREQ(item->Attribute("b"), ">");
    EXPECT_STREQ(item->GetValue(), "text");
}

TEST(ChunkDocument, ValueIsTheLeadingTextOnly)
{
    auto mixed = LoadText("<a>t1<b/>t2</a>");
    ASSERT_NE(mixed, nullptr);
    EXPECT_STREQ(mixed->GetValue(), "t1");
    ASSERT_EQ(mixed->GetChildCount(), 1u);
    EXPECT_EQ(mixed->GetChild(0)->GetName(), "b");

    auto commented = LoadText("<a><!-- c -->text</a>");
    ASSERT_NE(commented, nullptr);
    size_t length = 99;
    EXPECT_STREQ(commented->GetValue(&length), "");
    EXPECT_EQ(length, 0u);
}

// A document with a slip keeps what came before the error, as a hand-edited server.xml must.
TEST(ChunkDocument, XmlWithAnErrorKeepsWhatWasParsedBeforeIt)
{
    struct Case
    {
        const char* what;
        const char* text;
        size_t children;
        const char* lastName;
        const char* lastValue;
    } cases[] = {
        {"missing closing tag", "<server><port>22010</port><name>x</server>", 2, "name", "x"},
        {"mismatched tag", "<server><port>22010</prt><name>x</name></server>", 1, "port", "22010"},
        {"cut in the middle", "<server><port>22010</port><name>x", 2, "name", "x"},
        {"text after the root", "<server><port>22010</port></server> trailing <more/>", 1, "port", "22010"},
    };
    for (const Case& c : cases)
    {
        auto root = LoadText(c.text);
        ASSERT_NE(root, nullptr) << c.what;
        EXPECT_EQ(root->GetName(), "server") << c.what;
        ASSERT_EQ(root->GetChildCount(), c.children) << c.what;
        auto* last = static_cast<CElementChunk*>(root->GetChild(c.children - 1));
        EXPECT_EQ(last->GetName(), c.lastName) << c.what;
        EXPECT_STREQ(last->GetValue(), c.lastValue) << c.what;
    }
}

TEST(ChunkDocument, TextValuesAreCondensedButCharacterDataIsKept)
{
    auto root = LoadText(
        "<r><a>  hello \n\t  world  </a><b><![CDATA[  raw  text ]]></b><c> &amp;  &lt;x&gt; </c></r>");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetChildCount(), 3u);
    EXPECT_STREQ(static_cast<CElementChunk*>(root->GetChild(0))->GetValue(), "hello world");
    EXPECT_STREQ(static_cast<CElementChunk*>(root->GetChild(1))->GetValue(), "  raw  text ");
    EXPECT_STREQ(static_cast<CElementChunk*>(root->GetChild(2))->GetValue(), "& <x>");
}

// The parser nests without bound; the conversion stops at a fixed depth instead of the stack.
TEST(ChunkDocument, DeepXmlIsCutInsteadOfExhaustingTheStack)
{
    std::string text;
    for (int level = 0; level < 200000; ++level)
        text += "<e>";
    auto root = LoadText(text);
    ASSERT_NE(root, nullptr);
    size_t depth = 1;
    for (const CChunk* node = root.get(); node->GetChildCount() > 0; node = node->GetChild(0))
        ++depth;
    EXPECT_EQ(depth, 500u);
}

TEST(ChunkDocument, TextWithoutAnElementLoadsNothing)
{
    for (const char* text : {"", "   ", "<!-- only a comment -->", "plain text", "<?xml version=\"1.0\"?>"})
        EXPECT_EQ(LoadText(text), nullptr) << text;
}

TEST(ChunkDocument, BinaryDocumentsOfEveryAcceptedVersion)
{
    for (uint32_t version : {6u, 7u, 8u})
    {
        SCOPED_TRACE(version);
        auto plain = LoadBytes(PlainDocument(version, ServerDocument()));
        ExpectServerDocument(plain.get());
        if (plain)
        {
            EXPECT_EQ(plain->GetVersion(), version);
        }
        auto compressed = LoadBytes(CompressedDocument(version, ServerDocument()));
        ExpectServerDocument(compressed.get());
    }
}

// Anything that is not an accepted binary header is read as XML text from the start.
TEST(ChunkDocument, UnacceptedBinaryHeadersFallBackToXml)
{
    struct Case
    {
        Bytes header;
        const char* name;
    };
    const Case cases[] = {
        {{'H', 'B', 'F', 'A'}, "mode A"},
        {{'H', 'B', 'G', 0xff}, "other magic"},
        {{'H', 'B', 'F', 0xff, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "version 0x20202020"},
        {{'H', 'B', 'F', 'Z', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "compressed version 0x20202020"},
    };
    for (const Case& test : cases)
    {
        Bytes bytes = test.header;
        const std::string xml = "<fallback/>";
        bytes.insert(bytes.end(), xml.begin(), xml.end());
        auto element = LoadBytes(bytes);
        ASSERT_NE(element, nullptr) << test.name;
        EXPECT_EQ(element->GetName(), "fallback") << test.name;
    }
}

// Versions 5 and 9 are refused even with a well-formed body; the XML reading of it has no element.
TEST(ChunkDocument, VersionsOutsideSixToEightLoadNothing)
{
    Bytes version5 = PlainDocument(7, ServerDocument());
    version5[4] = 5;
    Bytes version9 = PlainDocument(8, ServerDocument());
    version9[4] = 9;
    Bytes compressed9 = CompressedDocument(8, ServerDocument());
    compressed9[4] = 9;
    for (const Bytes& bytes : {version5, version9, compressed9})
        EXPECT_EQ(LoadBytes(bytes), nullptr);
}

TEST(ChunkDocument, TopLevelChunkMustBeAnElement)
{
    Bytes bytes = PlainDocument(7, Node{CHUNK_DATA, "data", {1}, {}});
    EXPECT_EQ(LoadBytes(bytes), nullptr);
}

// Every cut of a valid document, plain or compressed, is refused (ASan checks that nothing is read
// beyond the data).
TEST(ChunkDocument, TruncatedBinaryDocumentsLoadNothing)
{
    for (uint32_t version : {6u, 7u})
    {
        for (const Bytes& document :
             {PlainDocument(version, ServerDocument()), CompressedDocument(version, ServerDocument())})
        {
            for (size_t length = 0; length < document.size(); ++length)
            {
                Bytes cut(document.begin(), document.begin() + length);
                EXPECT_EQ(LoadBytes(cut), nullptr) << "version " << version << " length " << length;
            }
        }
    }
}

TEST(ChunkDocument, ImplausibleSizesAreRefusedBeforeAllocating)
{
    // Data size far beyond the document.
    Bytes bigData = Header(0xff, 7);
    PutU32(bigData, 0);
    PutText(bigData, "");
    PutU32(bigData, 0xfffffff0u);
    EXPECT_EQ(LoadBytes(bigData), nullptr);

    // Four billion children announced, none present.
    Bytes manyChildren = Header(0xff, 7);
    PutU32(manyChildren, 0);
    PutText(manyChildren, "");
    PutU32(manyChildren, 0);
    PutU32(manyChildren, 0xffffffffu);
    EXPECT_EQ(LoadBytes(manyChildren), nullptr);

    // Inflated sizes that are too large outright or for their compressed size.
    Bytes valid = CompressedDocument(7, ServerDocument());
    for (uint32_t inflated :
         {0xffffffffu, (64u << 20) + 1, static_cast<uint32_t>(valid.size() * 1024 + 4096)})
    {
        Bytes bytes = valid;
        memcpy(&bytes[8], &inflated, 4);
        EXPECT_EQ(LoadBytes(bytes), nullptr) << inflated;
    }

    // Corrupt compressed bytes.
    Bytes corrupt = valid;
    for (size_t index = 20; index < corrupt.size(); ++index)
        corrupt[index] ^= 0x5a;
    EXPECT_EQ(LoadBytes(corrupt), nullptr);

    // Version 6 extra size smaller than its own data.
    Bytes shrunk = Header(0xff, 6);
    PutU32(shrunk, 0);
    PutU16(shrunk, 1);
    PutText(shrunk, "");
    PutU32(shrunk, 4);
    PutU32(shrunk, 2);
    shrunk.insert(shrunk.end(), {0, 0, 0, 0});
    EXPECT_EQ(LoadBytes(shrunk), nullptr);
}

TEST(ChunkDocument, NestingIsBoundedInsteadOfExhaustingTheStack)
{
    auto nested = [](int depth)
    {
        Node node = Element("leaf", ElementData("", {}));
        for (int level = 1; level < depth; ++level)
        {
            Node parent = Element("e", ElementData("", {}));
            parent.children.push_back(std::move(node));
            node = std::move(parent);
        }
        return node;
    };
    EXPECT_NE(LoadBytes(PlainDocument(7, nested(200))), nullptr);
    EXPECT_EQ(LoadBytes(PlainDocument(7, nested(1000))), nullptr);
}

TEST(ChunkDocument, ChildrenMoveBetweenParents)
{
    CElementChunk parent, other;
    EXPECT_EQ(parent.GetVersion(), CChunk::DEFAULT_VERSION);
    auto* a = new CElementChunk();
    auto* b = new CElementChunk();
    auto* c = new CElementChunk();
    parent.AddChild(a);
    parent.AddChild(b);
    parent.AddChild(c);
    EXPECT_EQ(c->GetIndex(), 2u);

    other.AddChild(a); // taken from its first parent
    EXPECT_EQ(a->GetParent(), &other);
    EXPECT_EQ(a->GetIndex(), 0u);
    ASSERT_EQ(parent.GetChildCount(), 2u);
    EXPECT_EQ(parent.GetChild(0), b);
    EXPECT_EQ(c->GetIndex(), 2u); // later siblings keep their stored index

    b->Orphan();
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(parent.GetChildCount(), 1u);
    delete b;
    delete c; // a child deleted on its own leaves its parent
    EXPECT_EQ(parent.GetChildCount(), 0u);
}

TEST(ChunkDocument, RegistryMakesRegisteredTypesAndKeepsUnknownOnesAsData)
{
    struct Expected
    {
        uint32_t type;
        bool (*is)(CChunk*);
    };
    const Expected cases[] = {
        {CHUNK_DATA, [](CChunk* c) { return dynamic_cast<CDataChunk*>(c) != nullptr; }},
        {CHUNK_IMAGEDATA, [](CChunk* c) { return dynamic_cast<CImageDataChunk*>(c) != nullptr; }},
        {CHUNK_HISTORY, [](CChunk* c) { return dynamic_cast<CHistoryChunk*>(c) != nullptr; }},
        {CHUNK_TEXTURE, [](CChunk* c) { return dynamic_cast<CTextureChunk*>(c) != nullptr; }},
        {CHUNK_ELEMENT, [](CChunk* c) { return dynamic_cast<CElementChunk*>(c) != nullptr; }},
        {0, [](CChunk* c) { return typeid(*c) == typeid(CDataChunk); }},
        {99, [](CChunk* c) { return typeid(*c) == typeid(CDataChunk); }},
        {100000, [](CChunk* c) { return typeid(*c) == typeid(CDataChunk); }},
    };
    for (const Expected& test : cases)
    {
        std::unique_ptr<CChunk> chunk(CChunkTypes::m_Global._Create(test.type));
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->GetType(), test.type);
        EXPECT_TRUE(test.is(chunk.get())) << test.type;
    }

    CChunkTypes types;
    types.Register(100000, []() -> CChunk* { return new CRootChunk(); });
    types.Register(7, []() -> CChunk* { return nullptr; });
    std::unique_ptr<CChunk> sparse(types._Create(100000));
    EXPECT_NE(dynamic_cast<CRootChunk*>(sparse.get()), nullptr);
    std::unique_ptr<CChunk> failed(types._Create(7)); // a factory that makes nothing falls back to data
    EXPECT_EQ(typeid(*failed), typeid(CDataChunk));
    EXPECT_EQ(failed->GetType(), 7u);
}

TEST(ChunkDocument, BooleanSettingsAcceptExactlyFourTexts)
{
    struct Case
    {
        const char* text;
        bool accepted;
        bool value;
    };
    const Case cases[] = {{"true", true, true},   {"1", true, true},      {"false", true, false},
                          {"0", true, false},     {"True", false, false}, {"yes", false, false},
                          {"", false, false},     {"1 ", false, false},   {"01", false, false},
                          {nullptr, false, false}};
    for (const Case& test : cases)
    {
        bool value = !test.value;
        bool fallback = value;
        EXPECT_EQ(StringManager::ToBoolean(test.text, value), test.accepted)
            << (test.text ? test.text : "null");
        EXPECT_EQ(value, test.accepted ? test.value : fallback) << (test.text ? test.text : "null");
    }
}
