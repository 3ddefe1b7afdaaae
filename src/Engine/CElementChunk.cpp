#include <Engine/CElementChunk.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CRootChunk.h>
#include <Engine/CTextReader.h>
#include <Engine/Strong.h>

#include <strings.h>
#include <tinyxml2.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace Zenthic3D
{
namespace
{
constexpr uint8_t MODE_COMPRESSED = 'Z';
constexpr uint8_t MODE_PLAIN = 0xFF;
// Inflated bodies larger than this, or than this ratio of their compressed size, are not believed.
constexpr uint64_t MAX_INFLATED_SIZE = 64u << 20;
constexpr uint64_t MAX_INFLATE_RATIO = 1024;

bool Inflate(const std::vector<uint8_t>& compressed, std::vector<uint8_t>& output)
{
    z_stream zs{};
    if (inflateInit2(&zs, 15) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef*>(compressed.data());
    zs.avail_in = static_cast<uInt>(compressed.size());
    zs.next_out = output.data();
    zs.avail_out = static_cast<uInt>(output.size());
    int result = inflate(&zs, Z_FINISH);
    bool filled = zs.avail_out == 0;
    output.resize(zs.total_out);
    inflateEnd(&zs);
    // A body longer than announced is cut at the announced size.
    return result == Z_STREAM_END || (filled && (result == Z_OK || result == Z_BUF_ERROR));
}

bool IsNameCharacter(char c)
{
    return !isspace(static_cast<unsigned char>(c)) && c != '=' && c != '>' && c != '/' && c != '<' &&
           c != '"' && c != '\'';
}

// Rewrites one start tag beginning at `start` (at '<'), dropping every attribute that a later one of the
// same name overrides. Returns the position after the tag, or npos when the tag is not well formed.
size_t RewriteStartTag(const std::string& text, size_t start, std::string& output)
{
    struct Span
    {
        std::string name;
        size_t begin, end;
    };
    std::vector<Span> attributes;
    size_t position = start + 1;
    while (position < text.size() && IsNameCharacter(text[position]))
        ++position;
    size_t nameEnd = position;
    for (;;)
    {
        while (position < text.size() && isspace(static_cast<unsigned char>(text[position])))
            ++position;
        if (position >= text.size())
            return std::string::npos;
        if (text[position] == '>' || text[position] == '/')
            break;
        size_t begin = position;
        while (position < text.size() && IsNameCharacter(text[position]))
            ++position;
        std::string name = text.substr(begin, position - begin);
        while (position < text.size() && isspace(static_cast<unsigned char>(text[position])))
            ++position;
        if (name.empty() || position >= text.size() || text[position] != '=')
            return std::string::npos;
        ++position;
        while (position < text.size() && isspace(static_cast<unsigned char>(text[position])))
            ++position;
        if (position >= text.size() || (text[position] != '"' && text[position] != '\''))
            return std::string::npos;
        size_t close = text.find(text[position], position + 1);
        if (close == std::string::npos)
            return std::string::npos;
        position = close + 1;
        attributes.push_back({name, begin, position});
    }
    size_t tagEnd = text.find('>', position);
    if (tagEnd == std::string::npos)
        return std::string::npos;

    output.append(text, start, nameEnd - start);
    for (size_t index = 0; index < attributes.size(); ++index)
    {
        bool overridden = false;
        for (size_t later = index + 1; later < attributes.size() && !overridden; ++later)
            overridden = attributes[later].name == attributes[index].name;
        if (!overridden)
        {
            output += ' ';
            output.append(text, attributes[index].begin, attributes[index].end - attributes[index].begin);
        }
    }
    output.append(text, position, tagEnd + 1 - position);
    return tagEnd + 1;
}

// The parser refuses repeated attributes, but a document that repeats one means its later value.
std::string KeepLastOfRepeatedAttributes(const std::string& text)
{
    std::string output;
    output.reserve(text.size());
    size_t position = 0;
    while (position < text.size())
    {
        size_t open = text.find('<', position);
        if (open == std::string::npos || open + 1 >= text.size())
            break;
        output.append(text, position, open - position);
        const char* closer = nullptr;
        if (text.compare(open, 4, "<!--") == 0)
            closer = "-->";
        else if (text.compare(open, 9, "<![CDATA[") == 0)
            closer = "]]>";
        else if (text[open + 1] == '?' || text[open + 1] == '!' || text[open + 1] == '/')
            closer = ">";
        size_t next = std::string::npos;
        if (closer)
        {
            size_t end = text.find(closer, open + 1);
            if (end != std::string::npos)
            {
                next = end + strlen(closer);
                output.append(text, open, next - open);
            }
        }
        else
            next = RewriteStartTag(text, open, output);
        if (next == std::string::npos)
        {
            position = open;
            break;
        }
        position = next;
    }
    output.append(text, position, std::string::npos);
    return output;
}
} // namespace

CElementChunk* CElementChunk::Load(Stream* stream)
{
    if (!stream)
        return nullptr;
    Strong<Stream> hold;
    hold = stream;
    int64_t start = stream->Tell();
    if (CElementChunk* element = LoadBinary(stream))
        return element;
    if (!stream->Seek(start, SEEK_ORIGIN_BEGIN))
        return nullptr;
    return LoadXML(stream);
}

CElementChunk* CElementChunk::LoadBinary(Stream* stream)
{
    CBinaryReader reader(stream);
    uint8_t magic[4];
    if (!reader.ReadBytes(magic, sizeof(magic)) || memcmp(magic, "HBF", 3) != 0)
        return nullptr;
    uint8_t mode = magic[3];
    if (mode != MODE_COMPRESSED && mode != MODE_PLAIN)
        return nullptr;
    uint32_t version, ignored;
    if (!reader.ReadUInt32(version) || (version > 7 && !reader.ReadUInt32(ignored)))
        return nullptr;
    if (version < 6 || version > 8)
        return nullptr;

    CRootChunk root;
    root.SetVersion(version);
    if (mode == MODE_PLAIN)
    {
        // The top-level type id is implied: the root reads it as its own content.
        if (!reader.ReadUInt32(ignored) || !root.Read(stream))
            return nullptr;
    }
    else
    {
        uint32_t inflatedSize, compressedSize;
        int32_t reserved;
        if (!reader.ReadUInt32(inflatedSize) || !reader.ReadUInt32(compressedSize) ||
            !reader.ReadInt32(reserved))
            return nullptr;
        if (compressedSize == 0 || compressedSize > reader.GetRemaining() ||
            inflatedSize > MAX_INFLATED_SIZE || inflatedSize > MAX_INFLATE_RATIO * compressedSize)
            return nullptr;
        std::vector<uint8_t> compressed(compressedSize);
        if (!reader.ReadBytes(compressed.data(), compressed.size()))
            return nullptr;
        std::vector<uint8_t> body(inflatedSize);
        if (body.empty() || !Inflate(compressed, body) || body.empty())
            return nullptr;
        Strong<Stream> bodyStream(new CMemoryStream(body.data(), body.size()));
        CBinaryReader bodyReader(bodyStream.Get());
        if (!bodyReader.ReadUInt32(ignored) || !root.Read(bodyStream.Get()))
            return nullptr;
    }

    CElementChunk* element = dynamic_cast<CElementChunk*>(root.GetChild(0));
    if (!element || element->GetType() != CHUNK_ELEMENT)
        return nullptr;
    element->Orphan();
    return element;
}

CElementChunk* CElementChunk::LoadXML(Stream* stream)
{
    CTextReader reader(stream);
    std::string text;
    char buffer[4096];
    size_t read;
    while ((read = reader.Read(buffer, sizeof(buffer))) > 0)
        text.append(buffer, read);

    // A parse error is not reported separately: the result is whatever element the parser kept.
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) == tinyxml2::XML_ERROR_PARSING_ATTRIBUTE)
    {
        std::string rewritten = KeepLastOfRepeatedAttributes(text);
        document.Parse(rewritten.data(), rewritten.size());
    }
    const tinyxml2::XMLElement* top = document.FirstChildElement();
    if (!top)
        return nullptr;
    CElementChunk* element = new CElementChunk();
    Associate(element, top);
    return element;
}

void CElementChunk::Associate(CElementChunk* chunk, const tinyxml2::XMLElement* element)
{
    chunk->SetName(element->Name());
    const tinyxml2::XMLNode* first = element->FirstChild();
    if (first && first->ToText())
        chunk->m_Value.SetString(first->Value(), strlen(first->Value()));
    for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute;
         attribute = attribute->Next())
        chunk->m_Attributes.Set(attribute->Name(), new CArgumentString(attribute->Value()));
    // The parser bounds element depth, so this recursion is bounded too.
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        CElementChunk* childChunk = new CElementChunk();
        chunk->AddChild(childChunk);
        Associate(childChunk, child);
    }
}

CElementChunk* CElementChunk::FindChunk(size_t start, const char* name) const
{
    if (!name)
        return nullptr;
    for (size_t index = start; index < GetChildCount(); ++index)
    {
        CChunk* child = GetChild(index);
        if (child->GetType() != CHUNK_ELEMENT)
            continue;
        auto* element = dynamic_cast<CElementChunk*>(child);
        if (element && strcasecmp(element->GetName().c_str(), name) == 0)
            return element;
    }
    return nullptr;
}

const char* CElementChunk::Attribute(const char* name, size_t* length) const
{
    const CArgument* attribute = m_Attributes.Get(name);
    if (!attribute || !attribute->IsString())
        return nullptr;
    return attribute->ToString(length);
}

bool CElementChunk::ReadData(Stream* stream)
{
    return m_Value.Read(stream) && m_Attributes.Read(stream);
}

bool CElementChunk::WriteData(Stream* stream)
{
    return m_Value.Write(stream) && m_Attributes.Write(stream);
}
} // namespace Zenthic3D
