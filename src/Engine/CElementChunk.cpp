#include <Engine/CElementChunk.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CRootChunk.h>
#include <Engine/CTextReader.h>
#include <Engine/Strong.h>

#include <pugixml.hpp>

#include <strings.h>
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

// Deeper elements are left out: conversion recurses once per level.
constexpr int MAX_ELEMENT_DEPTH = 500;

// Text values are condensed: leading and trailing whitespace dropped, inner runs made one space.
std::string Condense(const char* text)
{
    std::string condensed;
    bool pendingSpace = false;
    for (; *text; ++text)
    {
        if (isspace(static_cast<unsigned char>(*text)))
        {
            pendingSpace = !condensed.empty();
            continue;
        }
        if (pendingSpace)
            condensed += ' ';
        pendingSpace = false;
        condensed += *text;
    }
    return condensed;
}

void Associate(CElementChunk* chunk, const pugi::xml_node& element, int depth)
{
    chunk->SetName(element.name());
    pugi::xml_node first = element.first_child();
    if (first.type() == pugi::node_pcdata)
    {
        std::string text = Condense(first.value());
        chunk->SetValue(text.data(), text.size());
    }
    else if (first.type() == pugi::node_cdata)
        chunk->SetValue(first.value(), strlen(first.value()));
    // A repeated attribute name keeps its later value.
    for (const pugi::xml_attribute& attribute : element.attributes())
        chunk->GetAttributes().Set(attribute.name(), new CArgumentString(attribute.value()));
    if (depth >= MAX_ELEMENT_DEPTH)
        return;
    for (const pugi::xml_node& child : element.children())
    {
        if (child.type() != pugi::node_element)
            continue;
        CElementChunk* childChunk = new CElementChunk();
        chunk->AddChild(childChunk);
        Associate(childChunk, child, depth + 1);
    }
}
} // namespace

CElementChunk* CElementChunk::Load(Stream* stream)
{
    if (!stream)
        return nullptr;
    Strong<Stream> hold = Strong<Stream>::Retain(stream);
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

    // A parse error is not reported separately: the result is the first element the parser
    // produced before the error.
    pugi::xml_document document;
    // Comments and processing instructions count as nodes: text after one is not the value.
    document.load_buffer(text.data(), text.size(),
                         pugi::parse_default | pugi::parse_comments | pugi::parse_pi, pugi::encoding_utf8);
    pugi::xml_node top =
        document.find_child([](const pugi::xml_node& node) { return node.type() == pugi::node_element; });
    if (!top)
        return nullptr;
    CElementChunk* element = new CElementChunk();
    Associate(element, top, 1);
    return element;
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
