// The game files every client must show unchanged before the server takes its game packets: each one by
// its path in the game's folder, with the MD5 digest of the server's reference copy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenthic3D
{
class CElementChunk;

class CFileVerificationList
{
public:
    // As the client sends it: the digest's 16 bytes as four little-endian words.
    using tDigest = std::array<uint32_t, 4>;

    struct tEntry
    {
        std::string m_GamePath;
        std::string m_SourcePath;
        tDigest m_Digest{};
    };

    // Digests the reference file at `sourcePath`; false (logged, nothing added) when the path is blank
    // or the file cannot be read.
    bool AddFile(const char* gamePath, const char* sourcePath);
    // The configuration's "anticheat" element: its first "file" child and every element after it.
    // Entries without their attributes or with unreadable files are logged and left out.
    void Parse(const CElementChunk& anticheat);

    const std::vector<tEntry>& GetEntries() const { return m_Entries; }
    std::vector<std::string> GetGamePaths() const;
    // True when `digests` match the list one for one. Otherwise `mismatch` is the first entry whose
    // digest differs, or null when the number of digests does.
    bool Verify(const std::vector<tDigest>& digests, const tEntry*& mismatch) const;

private:
    std::vector<tEntry> m_Entries;
};
} // namespace Zenthic3D
