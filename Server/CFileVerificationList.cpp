#include <Server/CFileVerificationList.h>

#include <Engine/CElementChunk.h>
#include <Engine/CFileSystem.h>
#include <Engine/CMD5Hash.h>
#include <Engine/Context.h>
#include <Engine/Stream.h>

#include <cstring>

namespace Zenthic3D
{
namespace
{
constexpr size_t READ_BLOCK_SIZE = 1024;
} // namespace

bool CFileVerificationList::AddFile(const char* gamePath, const char* sourcePath)
{
    GLogMessage(LOG_INFO, "Adding anticheat file %s. Game path: %s", sourcePath, gamePath);
    if (sourcePath[0] == '\0')
    {
        GLogMessage(LOG_WARNING, "An anticheat file path is blank.");
        return false;
    }
    Strong<Stream> file(GGlobal::m_pContext->GetFileSystem()->Open(sourcePath, false));
    if (!file)
    {
        GLogMessage(LOG_ERROR, "Failed to read anticheat file %s.", sourcePath);
        return false;
    }
    CMD5Hash hash;
    uint8_t block[READ_BLOCK_SIZE];
    while (size_t length = file->Read(block, sizeof(block)))
        hash.Add(block, length);
    tEntry entry{gamePath, sourcePath, {}};
    memcpy(entry.m_Digest.data(), hash.Finish(), CMD5Hash::DIGEST_SIZE);
    m_Entries.push_back(std::move(entry));
    return true;
}

void CFileVerificationList::Parse(const CElementChunk& anticheat)
{
    CElementChunk* first = anticheat.FindChunk(0, "file");
    if (!first)
        return;
    for (size_t index = static_cast<size_t>(first->GetIndex()); index < anticheat.GetChildCount(); ++index)
    {
        auto* file = dynamic_cast<CElementChunk*>(anticheat.GetChild(index));
        if (!file)
            continue;
        const char* path = file->Attribute("path");
        const char* source = file->Attribute("src");
        if (!path)
            GLogMessage(LOG_ERROR, "Anticheat file in config without path attribute!");
        else if (!source)
            GLogMessage(LOG_ERROR, "Anticheat file %s in config without src attribute!", path);
        else
            AddFile(path, source);
    }
}

std::vector<std::string> CFileVerificationList::GetGamePaths() const
{
    std::vector<std::string> paths;
    paths.reserve(m_Entries.size());
    for (const tEntry& entry : m_Entries)
        paths.push_back(entry.m_GamePath);
    return paths;
}

bool CFileVerificationList::Verify(const std::vector<tDigest>& digests, const tEntry*& mismatch) const
{
    mismatch = nullptr;
    if (digests.size() != m_Entries.size())
        return false;
    for (size_t index = 0; index < m_Entries.size(); ++index)
    {
        if (digests[index] != m_Entries[index].m_Digest)
        {
            mismatch = &m_Entries[index];
            return false;
        }
    }
    return true;
}
} // namespace Zenthic3D
