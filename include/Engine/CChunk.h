// Node of a chunk document (server.xml, meta.xml, map files). Not counted: a parent owns its
// children and destroys them with itself.
#pragma once

#include <Engine/CBase.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zenthic3D
{
class Stream;

enum eChunkType : uint32_t
{
    CHUNK_DATA = 1,
    CHUNK_IMAGEDATA = 5,
    CHUNK_HISTORY = 21,
    CHUNK_TEXTURE = 72,
    CHUNK_ELEMENT = 93,
};

class CChunk : public CBase
{
public:
    // The format version of chunks made in memory.
    static constexpr uint32_t DEFAULT_VERSION = 8;
    // Nesting a binary document may have; deeper ones are refused rather than exhausting the stack.
    static constexpr int MAX_DEPTH = 256;

    explicit CChunk(uint32_t type = 0) : m_Type(type) {}
    virtual ~CChunk();
    CChunk(const CChunk&) = delete;
    CChunk& operator=(const CChunk&) = delete;

    // The chunk's own payload, given a stream over exactly its bytes.
    virtual bool ReadData(Stream* stream);
    virtual bool WriteData(Stream* stream);
    // Called on each child right after it was read.
    virtual void Process();

    // Reads the name, payload and children in the binary form of this chunk's version.
    bool Read(Stream* stream);

    // Detaches from the parent; later siblings keep their stored indices.
    void Orphan();
    // Takes ownership, detaching the child from any earlier parent.
    void AddChild(CChunk* child);

    uint64_t GetIndex() const { return m_Index; }
    uint32_t GetVersion() const { return m_Version; }
    void SetVersion(uint32_t version) { m_Version = version; }
    uint32_t GetType() const { return m_Type; }
    CChunk* GetParent() const { return m_pParent; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name ? name : ""; }
    size_t GetChildCount() const { return m_Children.size(); }
    CChunk* GetChild(size_t index) const { return index < m_Children.size() ? m_Children[index] : nullptr; }

private:
    bool Read(Stream* stream, int depth);
    bool ReadPayload(Stream* stream, uint32_t size);

    uint64_t m_Index = 0;
    uint32_t m_Version = DEFAULT_VERSION;
    uint32_t m_Type;
    CChunk* m_pParent = nullptr;
    std::string m_Name;
    std::vector<CChunk*> m_Children;
};
} // namespace Zenthic3D
