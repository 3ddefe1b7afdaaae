#include <Engine/CTARArchive.h>

#include <Engine/CRC32Hash.h>
#include <Engine/CStreamRangeStream.h>

#include <cstring>

namespace Zenthic3D
{
namespace
{
// ustar header layout.
constexpr size_t NAME_OFFSET = 0, NAME_LENGTH = 100;
constexpr size_t SIZE_OFFSET = 124, SIZE_LENGTH = 12;
constexpr size_t MTIME_OFFSET = 136, MTIME_LENGTH = 12;
constexpr size_t CHECKSUM_OFFSET = 148, CHECKSUM_LENGTH = 8;
constexpr size_t TYPE_OFFSET = 156;
constexpr size_t MAGIC_OFFSET = 257;
constexpr size_t PREFIX_OFFSET = 345, PREFIX_LENGTH = 155;

// Octal digits after optional spaces, ended by a space, a NUL or the end of the field. False for any
// other character or a value beyond 63 bits.
bool ParseOctal(const uint8_t* field, size_t length, int64_t& value)
{
    size_t i = 0;
    while (i < length && field[i] == ' ')
        ++i;
    value = 0;
    for (; i < length; ++i)
    {
        uint8_t c = field[i];
        if (c == ' ' || c == '\0')
            return true;
        if (c < '0' || c > '7' || value > (INT64_MAX >> 3))
            return false;
        value = (value << 3) | (c - '0');
    }
    return true;
}

bool IsChecksumValid(const uint8_t* header)
{
    int64_t stored;
    if (!ParseOctal(header + CHECKSUM_OFFSET, CHECKSUM_LENGTH, stored))
        return false;
    // Writers differ in whether they summed signed or unsigned bytes; both are accepted.
    int64_t unsignedSum = 0, signedSum = 0;
    for (size_t i = 0; i < CTARArchive::BLOCK_SIZE; ++i)
    {
        bool inChecksum = i >= CHECKSUM_OFFSET && i < CHECKSUM_OFFSET + CHECKSUM_LENGTH;
        uint8_t byte = inChecksum ? ' ' : header[i];
        unsignedSum += byte;
        signedSum += static_cast<int8_t>(byte);
    }
    return stored == unsignedSum || stored == signedSum;
}

size_t FieldLength(const uint8_t* field, size_t length)
{
    size_t used = 0;
    while (used < length && field[used] != '\0')
        ++used;
    return used;
}

bool IsZeroBlock(const uint8_t* block)
{
    for (size_t i = 0; i < CTARArchive::BLOCK_SIZE; ++i)
        if (block[i] != 0)
            return false;
    return true;
}

// Components between '/'; empty and "." components are skipped.
template <class Visit> bool ForEachComponent(const char* path, Visit&& visit)
{
    while (*path)
    {
        const char* end = std::strchr(path, '/');
        size_t length = end ? static_cast<size_t>(end - path) : std::strlen(path);
        bool isCurrent = length == 1 && path[0] == '.';
        if (length > 0 && !isCurrent && !visit(path, length))
            return false;
        path += length;
        if (*path == '/')
            ++path;
    }
    return true;
}
} // namespace

CTARArchive::CTARArchive() : m_pRoot(new CDirectoryEntry)
{
    m_pRoot->isDirectory = true;
}

CTARArchive::~CTARArchive() = default;

void CTARArchive::Clear()
{
    m_pSource = nullptr;
    m_Entries.clear();
    m_pRoot.reset(new CDirectoryEntry);
    m_pRoot->isDirectory = true;
}

bool CTARArchive::Read(Stream* stream)
{
    Clear();
    if (!stream)
        return false;
    int64_t length = stream->GetLength();
    uint8_t header[BLOCK_SIZE];
    for (;;)
    {
        size_t got = stream->Read(header, BLOCK_SIZE);
        // The archive ends without end-of-archive blocks, or is cut inside a header: what came
        // before stays.
        if (got < BLOCK_SIZE)
            break;
        if (IsZeroBlock(header))
            break;

        int64_t size, modifiedTime;
        if (!IsChecksumValid(header) || !ParseOctal(header + SIZE_OFFSET, SIZE_LENGTH, size))
        {
            Clear();
            return false;
        }
        if (!ParseOctal(header + MTIME_OFFSET, MTIME_LENGTH, modifiedTime))
            modifiedTime = 0; // not needed to find the data
        int64_t offset = stream->Tell();
        if (offset < 0)
        {
            Clear();
            return false;
        }
        // An archive cut inside a member's data keeps the complete members before it.
        if (size > length - offset)
            break;

        char type = static_cast<char>(header[TYPE_OFFSET]);
        if (type == '\0')
            type = '0';
        if (type == '0' || type == '5')
        {
            std::string name;
            if (std::memcmp(header + MAGIC_OFFSET, "ustar", 5) == 0)
            {
                size_t prefixLength = FieldLength(header + PREFIX_OFFSET, PREFIX_LENGTH);
                if (prefixLength > 0)
                {
                    name.assign(reinterpret_cast<const char*>(header + PREFIX_OFFSET), prefixLength);
                    name += '/';
                }
            }
            name.append(reinterpret_cast<const char*>(header + NAME_OFFSET),
                        FieldLength(header + NAME_OFFSET, NAME_LENGTH));
            if (name.size() > MAX_NAME_LENGTH)
                name.resize(MAX_NAME_LENGTH);
            m_Entries.push_back(tEntry{std::move(name), type, offset, size, modifiedTime});
        }

        // Data is padded to whole blocks; padding missing at the very end is tolerated.
        int64_t next = offset + (size + static_cast<int64_t>(BLOCK_SIZE) - 1) /
                                    static_cast<int64_t>(BLOCK_SIZE) * static_cast<int64_t>(BLOCK_SIZE);
        if (next >= length)
            break;
        if (!stream->Seek(next, SEEK_ORIGIN_BEGIN))
        {
            Clear();
            return false;
        }
    }
    m_pSource = stream;
    BuildTree();
    return true;
}

CTARArchive::CDirectoryEntry* CTARArchive::FindChild(CDirectoryEntry& parent, const char* name,
                                                     size_t length) const
{
    auto range = parent.childrenByHash.equal_range(CRC32Hash::Calculate(name, length));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->name.size() == length && std::memcmp(it->second->name.data(), name, length) == 0)
            return it->second;
    return nullptr;
}

void CTARArchive::BuildTree()
{
    for (size_t index = 0; index < m_Entries.size(); ++index)
    {
        const tEntry& entry = m_Entries[index];
        CDirectoryEntry* node = m_pRoot.get();
        ForEachComponent(entry.name.c_str(),
                         [&](const char* component, size_t length)
                         {
                             // Whatever has a member below it is a directory.
                             node->isDirectory = true;
                             CDirectoryEntry* child = FindChild(*node, component, length);
                             if (!child)
                             {
                                 node->children.emplace_back(new CDirectoryEntry);
                                 child = node->children.back().get();
                                 child->name.assign(component, length);
                                 node->childrenByHash.emplace(CRC32Hash::Calculate(component, length), child);
                             }
                             node = child;
                             return true;
                         });
        if (node == m_pRoot.get())
            continue; // a name without components, such as "./"
        // A later member of the same name replaces the earlier one, as when extracting.
        node->entryIndex = static_cast<int32_t>(index);
        node->isDirectory = entry.type == '5' || !node->children.empty();
    }
}

CTARArchive::CDirectoryEntry* CTARArchive::Find(const char* path) const
{
    if (!path)
        return nullptr;
    CDirectoryEntry* node = m_pRoot.get();
    bool found = ForEachComponent(path,
                                  [&](const char* component, size_t length)
                                  {
                                      node =
                                          node->isDirectory ? FindChild(*node, component, length) : nullptr;
                                      return node != nullptr;
                                  });
    return found ? node : nullptr;
}

Stream* CTARArchive::Open(const char* path, bool writable)
{
    if (writable || !m_pSource)
        return nullptr;
    CDirectoryEntry* node = Find(path);
    if (!node || node->isDirectory || node->entryIndex < 0)
        return nullptr;
    const tEntry& entry = m_Entries[static_cast<size_t>(node->entryIndex)];
    return new CStreamRangeStream(m_pSource.Get(), entry.offset, entry.size);
}

Stream* CTARArchive::Create(const char*)
{
    return nullptr;
}

bool CTARArchive::Exists(const char* path, bool wantFile, bool wantDirectory)
{
    CDirectoryEntry* node = Find(path);
    if (!node)
        return false;
    return node->isDirectory ? wantDirectory : wantFile;
}

bool CTARArchive::Enumerate(const char* path, EnumerateCallback callback, void* userData)
{
    CDirectoryEntry* node = Find(path);
    if (!node || !node->isDirectory || !callback)
        return true;
    for (const auto& child : node->children)
    {
        tDirectoryEntry entry{path, child->name.c_str(), !child->isDirectory, child->isDirectory};
        if (!callback(entry, userData))
            return false;
    }
    return true;
}
} // namespace Zenthic3D
