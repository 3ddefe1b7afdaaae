#include <Engine/CChunk.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CChunkTypes.h>
#include <Engine/CStreamRangeStream.h>
#include <Engine/Strong.h>
#include <Engine/ZenthicAssert.h>

#include <algorithm>

namespace Zenthic3D
{
namespace
{
// Forward only, and never past the end: sizes come from the file.
bool Skip(CBinaryReader& reader, int64_t count)
{
    if (count < 0 || count > reader.GetRemaining())
        return false;
    return count == 0 || reader.GetStream()->Seek(count, SEEK_ORIGIN_CURRENT);
}
} // namespace

CChunk::~CChunk()
{
    if (m_pParent)
        Orphan();
    for (CChunk* child : m_Children)
    {
        child->m_pParent = nullptr;
        delete child;
    }
}

bool CChunk::ReadData(Stream*)
{
    return true;
}
bool CChunk::WriteData(Stream*)
{
    return true;
}
void CChunk::Process() {}

void CChunk::Orphan()
{
    if (m_pParent)
    {
        std::vector<CChunk*>& siblings = m_pParent->m_Children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    }
    m_pParent = nullptr;
    m_Index = 0;
}

void CChunk::AddChild(CChunk* child)
{
    if (!child || child == this)
        return;
    if (child->m_pParent)
        child->Orphan();
    child->m_pParent = this;
    child->m_Index = m_Children.size();
    m_Children.push_back(child);
}

bool CChunk::Read(Stream* stream)
{
    return stream && Read(stream, 0);
}

bool CChunk::ReadPayload(Stream* stream, uint32_t size)
{
    int64_t start = stream->Tell();
    if (start < 0 || size > stream->GetLength() - start)
        return false;
    Strong<CStreamRangeStream> window(new CStreamRangeStream(stream, start, size));
    if (!ReadData(window.Get()))
        return false;
    // Whatever ReadData consumed, the next field follows the payload.
    return stream->Seek(start + size, SEEK_ORIGIN_BEGIN);
}

bool CChunk::Read(Stream* stream, int depth)
{
    ZASSERT(m_Children.size() == 0);
    if (depth > MAX_DEPTH)
        return false;
    CBinaryReader reader(stream);

    uint32_t childCount;
    if (m_Version == 6)
    {
        uint16_t headerSize;
        if (!reader.ReadUInt16(headerSize))
            return false;
        int64_t headerRest = headerSize - 1;
        if (reader.ReadString(m_Name))
            headerRest = static_cast<int64_t>(headerSize) - static_cast<int64_t>(m_Name.size() + 1);
        if (!Skip(reader, headerRest))
            return false;
        uint32_t extraSize, dataSize;
        if (!reader.ReadUInt32(extraSize) || !reader.ReadUInt32(dataSize) || !ReadPayload(stream, dataSize))
            return false;
        // The extra size counts its data-size field and the payload; anything beyond is skipped.
        if (!Skip(reader, static_cast<int64_t>(extraSize) - 4 - static_cast<int64_t>(dataSize)))
            return false;
        uint16_t count;
        if (!reader.ReadUInt16(count))
            return false;
        childCount = count;
    }
    else
    {
        uint32_t dataSize;
        if (!reader.ReadString(m_Name) || !reader.ReadUInt32(dataSize) || !ReadPayload(stream, dataSize) ||
            !reader.ReadUInt32(childCount))
            return false;
    }

    // No reservation for the announced count: each child must still be read from the data.
    for (uint32_t index = 0; index < childCount; ++index)
    {
        uint32_t type;
        if (!reader.ReadUInt32(type))
            return false;
        CChunk* child = CChunkTypes::m_Global._Create(type);
        child->m_pParent = this;
        child->m_Version = m_Version;
        child->m_Index = m_Children.size();
        if (!child->Read(stream, depth + 1))
        {
            child->m_pParent = nullptr;
            delete child;
            return false;
        }
        child->Process();
        m_Children.push_back(child);
    }
    return true;
}
} // namespace Zenthic3D
