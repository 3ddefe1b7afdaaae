// Arbitrary bytes as an archive: reading, opening every member and walking the tree must stay
// inside the data.
#include <Engine/CMemoryStream.h>
#include <Engine/CTARArchive.h>
#include <Engine/Strong.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Zenthic3D;

namespace
{
bool CountEntry(const tDirectoryEntry& entry, void* userData)
{
    if (!entry.name || !entry.directory || entry.isFile == entry.isDirectory)
        std::abort();
    ++*static_cast<size_t*>(userData);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Strong<Stream> source(new CMemoryStream(data, size));
    CTARArchive archive;
    if (!archive.Read(source.Get()))
    {
        if (!archive.GetEntries().empty() || archive.Open("a", false))
            std::abort(); // a failed read leaves nothing
        return 0;
    }
    for (const CTARArchive::tEntry& entry : archive.GetEntries())
    {
        if (entry.offset < 0 || entry.size < 0 || entry.offset + entry.size > static_cast<int64_t>(size))
            std::abort();
        const char* name = entry.name.c_str();
        archive.Exists(name, true, true);
        size_t listed = 0;
        archive.Enumerate(name, CountEntry, &listed);
        Strong<Stream> member(archive.Open(name, false));
        if (!member)
            continue;
        uint8_t buffer[4096];
        int64_t total = 0;
        while (size_t got = member->Read(buffer, sizeof(buffer)))
            total += static_cast<int64_t>(got);
        if (total != member->GetLength())
            std::abort();
    }
    size_t listed = 0;
    archive.Enumerate("/", CountEntry, &listed);
    return 0;
}
