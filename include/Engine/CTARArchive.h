// A read-only TAR archive (ustar or old format) seen as a directory tree, e.g. the server's embedded
// resources. Members are windows of the archive's stream, which the archive keeps alive.
#pragma once

#include <Engine/CVirtualFileMgr.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zenthic3D
{
class CTARArchive : public CVirtualFileMgr
{
public:
    static constexpr size_t BLOCK_SIZE = 512;
    static constexpr size_t MAX_NAME_LENGTH = 255;

    struct tEntry
    {
        std::string name;
        char type;      // '0' file, '5' directory
        int64_t offset; // of the data in the source stream
        int64_t size;
        int64_t modifiedTime;
    };

    CTARArchive();
    ~CTARArchive() override;
    CTARArchive(const CTARArchive&) = delete;
    CTARArchive& operator=(const CTARArchive&) = delete;

    // Loads the archive from the stream's current position, replacing any earlier content; the
    // archive adds its own reference to the stream. A bad checksum, a size beyond the end of the
    // stream or a cut header fails and leaves the archive empty.
    bool Read(Stream* stream);

    // Writing is refused: null when `writable`.
    Stream* Open(const char* path, bool writable) override;
    // Always null: archives are read-only.
    Stream* Create(const char* path) override;
    bool Exists(const char* path, bool wantFile, bool wantDirectory) override;
    // A missing directory gives true with no callbacks; false only when the callback stopped.
    bool Enumerate(const char* path, EnumerateCallback callback, void* userData) override;

    const std::vector<tEntry>& GetEntries() const { return m_Entries; }

private:
    struct CDirectoryEntry
    {
        std::string name;
        bool isDirectory = false;
        int32_t entryIndex = -1; // -1 for directories only implied by member names
        std::vector<std::unique_ptr<CDirectoryEntry>> children;             // in archive order
        std::unordered_multimap<uint32_t, CDirectoryEntry*> childrenByHash; // CRC-32 of the name
    };

    void Clear();
    void BuildTree();
    CDirectoryEntry* FindChild(CDirectoryEntry& parent, const char* name, size_t length) const;
    CDirectoryEntry* Find(const char* path) const;

    Strong<Stream> m_pSource;
    std::vector<tEntry> m_Entries;
    std::unique_ptr<CDirectoryEntry> m_pRoot;
};
} // namespace Zenthic3D
