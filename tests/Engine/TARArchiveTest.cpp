/*
 * Tests for CTARArchive: each test builds a TAR image in memory with the TarTest helpers, loads it
 * with Read through Load, then checks the result through Open, Exists, GetEntries and Enumerate.
 * Read must come first in every test, since the other calls only see what the last Read recorded.
 * The checks cover path forms, header fields and offsets, checksums, truncated or corrupt input,
 * skipped member types, duplicate names, read-only access, and streams that stay usable after the
 * archive is gone.
 */
#include "TarTestArchive.h"

#include <Engine/CTARArchive.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Zenthic3D;
using namespace TarTest;

namespace
{
// Reads 100 bytes at a time until Read returns 0, so a 1300-byte member takes 13 full reads and
// one empty one.
std::string ReadAll(Stream* stream)
{
    std::string text;
    char buffer[100];
    while (size_t got = stream->Read(buffer, sizeof(buffer)))
        text.append(buffer, got);
    return text;
}

// The contents of `path`, or "<null>" when the archive does not open it.
std::string ReadMember(CTARArchive& archive, const char* path)
{
    // Strong holds the stream, so it is let go when this function returns, whichever branch is
    // taken.
    Strong<Stream> stream(archive.Open(path, false));
    // The "<null>" marker keeps a failed open apart from an empty member, which gives "".
    return stream ? ReadAll(stream.Get()) : "<null>";
}

// Copies the fields of each listed entry so the test can check them after Enumerate has returned.
struct tListed
{
    std::string directory;
    std::string name;
    bool isFile;
    bool isDirectory;
};

// Matches the Enumerate callback; returning true asks for the next entry, while a false return
// stops the listing, as the last test shows.
bool Collect(const tDirectoryEntry& entry, void* userData)
{
    static_cast<std::vector<tListed>*>(userData)->push_back(
        tListed{entry.directory, entry.name, entry.isFile, entry.isDirectory});
    return true;
}

bool Load(CTARArchive& archive, const std::string& bytes)
{
    // The stream ToStream returns lives until the end of this statement, which covers the whole
    // Read call.
    return archive.Read(ToStream(bytes).Get());
}
} // namespace

TEST(TARArchive, OpensFilesByPathInAnyRootedForm)
{
    // 1300 bytes fill three 512-byte blocks, the last padded with 236 zeros; the 'B' in front
    // shows the data was read from its first byte.
    std::string big(1300, 'x');
    big[0] = 'B';
    CTARArchive archive;
    ASSERT_TRUE(Load(archive, Build({Directory("docs/"), File("docs/readme.txt", "hello"),
                                     File("big.bin", big), File("empty", "")})));
    EXPECT_EQ(ReadMember(archive, "docs/readme.txt"), "hello");
    // Leading slashes, doubled slashes and "./" parts are all expected to find the same member.
    EXPECT_EQ(ReadMember(archive, "/docs/readme.txt"), "hello");
    EXPECT_EQ(ReadMember(archive, "//docs//readme.txt"), "hello");
    EXPECT_EQ(ReadMember(archive, "./docs/./readme.txt"), "hello");
    EXPECT_EQ(ReadMember(archive, "big.bin"), big); // spans several blocks, next member still found
    EXPECT_EQ(ReadMember(archive, "empty"), "");
    // Names are case-sensitive; directories and missing names do not open.
    EXPECT_EQ(ReadMember(archive, "DOCS/readme.txt"), "<null>");
    // "docs" is a directory member, so Open is expected to return null for it.
    EXPECT_EQ(ReadMember(archive, "docs"), "<null>");
    EXPECT_EQ(ReadMember(archive, "docs/missing"), "<null>");
    // A file cannot be a directory, so a path that goes on below it must not open.
    EXPECT_EQ(ReadMember(archive, "docs/readme.txt/more"), "<null>");
}

TEST(TARArchive, RecordsEntriesWithOffsetsSizesAndTimes)
{
    tMember file = File("a.txt", "abc");
    // The leading zero makes this an octal literal, which matches the octal digits the header
    // stores.
    file.mtime = 01700000000;
    tMember noType = File("plain", "xy");
    noType.type = '\0';
    CTARArchive archive;
    ASSERT_TRUE(Load(archive, Build({Directory("dir/"), file, noType})));
    const auto& entries = archive.GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "dir/");
    EXPECT_EQ(entries[0].type, '5');
    // The "dir/" header sits at 0 and has no data, so a.txt's header is at 512 and its data at
    // 1024.
    EXPECT_EQ(entries[1].offset, 1024);
    EXPECT_EQ(entries[1].size, 3);
    EXPECT_EQ(entries[1].modifiedTime, 01700000000);
    EXPECT_EQ(entries[2].type, '0'); // a NUL type flag is a file
    // a.txt's 3 bytes pad to one block (1024 to 1536), plain's header fills 1536 to 2048, and its
    // data starts at 2048.
    EXPECT_EQ(entries[2].offset, 2048);
    EXPECT_EQ(ReadMember(archive, "plain"), "xy");
}

TEST(TARArchive, ExistsDistinguishesFilesAndDirectories)
{
    CTARArchive archive;
    // "a/b" is only implied by the member below it.
    ASSERT_TRUE(Load(archive, Build({File("a/b/c.txt", "c"), Directory("d")})));
    // Each case asks whether a path exists as a file, a directory or either, and gives the
    // expected answer.
    struct
    {
        const char* path;
        bool wantFile, wantDirectory, expected;
    } cases[] = {
        {"a/b/c.txt", true, false, true}, {"a/b/c.txt", false, true, false}, {"a/b", false, true, true},
        {"a/b", true, false, false},      {"/a", false, true, true},         {"d", false, true, true},
        {"", false, true, true},          {"/", false, true, true},          {"a/x", true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive.Exists(c.path, c.wantFile, c.wantDirectory), c.expected)
            << c.path << " file=" << c.wantFile << " dir=" << c.wantDirectory;
}

TEST(TARArchive, UstarNamesJoinPrefixAndNameButOldHeadersIgnoreThePrefix)
{
    tMember longName = File("file.txt", "long");
    // A ustar name is prefix + "/" + name, so this member is expected at
    // "some/deep/directory/file.txt".
    longName.prefix = "some/deep/directory";
    tMember oldStyle = File("old.txt", "old");
    oldStyle.ustar = false;
    // The prefix bytes are still written, but without the "ustar" magic the reader must not use
    // them.
    oldStyle.prefix = "ignored";
    // A 100-character name fills its field with no terminating NUL, and the 155-character prefix
    // fills its field too.
    tMember cut = File(std::string(100, 'n'), "cut");
    cut.prefix = std::string(155, 'p');
    CTARArchive archive;
    ASSERT_TRUE(Load(archive, Build({longName, oldStyle, cut})));
    EXPECT_EQ(ReadMember(archive, "some/deep/directory/file.txt"), "long");
    EXPECT_EQ(ReadMember(archive, "old.txt"), "old");
    EXPECT_EQ(ReadMember(archive, "ignored/old.txt"), "<null>");
    // 155 + '/' + 100 characters are cut to 255.
    const std::string& cutName = archive.GetEntries()[2].name;
    // The joined name is 256 characters, so the last 'n' is dropped to give 155 + 1 + 99 = 255.
    EXPECT_EQ(cutName, std::string(155, 'p') + "/" + std::string(99, 'n'));
    EXPECT_EQ(ReadMember(archive, cutName.c_str()), "cut");
}

TEST(TARArchive, AcceptsSignedAndUnsignedChecksumsOnly)
{
    // A name with bytes above 0x7F makes the two sums differ.
    const std::string name = "caf\xC3\xA9.txt";
    struct
    {
        bool signedSum;
        int delta;
        bool accepted;
    } cases[] = {{false, 0, true}, {true, 0, true}, {false, 1, false}, {true, -1, false}};
    for (const auto& c : cases)
    {
        tMember member = File(name, "data");
        member.signedSum = c.signedSum;
        member.checksumDelta = c.delta;
        CTARArchive archive;
        // This first Load only gives the archive earlier contents, so the checks below can show
        // they are gone afterwards.
        ASSERT_TRUE(Load(archive, Build({File("first", "1")})));
        EXPECT_EQ(Load(archive, Build({File("ok", "1"), member})), c.accepted)
            << "signed=" << c.signedSum << " delta=" << c.delta;
        // A failed read leaves nothing behind, not even the members before the bad header.
        EXPECT_EQ(archive.GetEntries().size(), c.accepted ? 2u : 0u);
        EXPECT_EQ(ReadMember(archive, name.c_str()), c.accepted ? "data" : "<null>");
        // "first" is gone in both outcomes: a successful Read replaces earlier contents, and a
        // failed one leaves nothing.
        EXPECT_EQ(ReadMember(archive, "first"), "<null>");
        EXPECT_EQ(archive.Exists("ok", true, false), c.accepted);
    }
}

TEST(TARArchive, KeepsTheCompleteMembersBeforeACutAndRejectsCorruptHeaders)
{
    // Layout: a's header at 0, a's padded data 512 to 1024, b's header 1024 to 1536, b's 700 bytes
    // padded to 1024 bytes, ending at 2560, then 1024 bytes of end blocks.
    const std::string good = Build({File("a", "alpha"), File("b", std::string(700, 'b'))});
    tMember hugeSize = File("h", "tiny");
    // Eleven octal sevens stand for 8^11 − 1 bytes, far more than the stream holds.
    hugeSize.sizeField = "77777777777";
    tMember badDigit = File("d", "tiny");
    // '8' is not an octal digit, so this header cannot be read.
    badDigit.sizeField = "0000000008";
    struct
    {
        const char* what;
        std::string bytes;
        bool ok;
        size_t entries;
    } cases[] = {
        {"whole", good, true, 2},
        {"no end blocks", good.substr(0, 512 + 512 + 512 + 1024), true, 2},
        {"last data unpadded", good.substr(0, 512 + 512 + 512 + 700), true, 2},
        {"data cut", good.substr(0, 512 + 512 + 512 + 699), true, 1},
        {"header cut", good.substr(0, 512 + 512 + 300), true, 1},
        {"size beyond the stream", Build({hugeSize}), true, 0},
        {"size not octal", Build({badDigit}), false, 0},
        {"empty stream", "", true, 0},
        {"only end blocks", std::string(1024, '\0'), true, 0},
    };
    for (const auto& c : cases)
    {
        CTARArchive archive;
        EXPECT_EQ(Load(archive, c.bytes), c.ok) << c.what;
        ASSERT_EQ(archive.GetEntries().size(), c.entries) << c.what;
        // Whenever any entry is kept it is a, since a comes first in every image that has entries.
        if (c.entries > 0)
        {
            EXPECT_EQ(ReadMember(archive, "a"), "alpha") << c.what;
        }
        if (c.entries == 1)
        {
            EXPECT_EQ(ReadMember(archive, "b"), "<null>") << c.what << ": a member cut short is left out";
        }
    }
}

TEST(TARArchive, SkipsOtherMemberTypesWithTheirData)
{
    tMember link = File("link", "");
    // Type '2' marks a link; the test expects it to be skipped and not listed.
    link.type = '2';
    // 600 bytes of data take two blocks that must be stepped over to reach the next header.
    tMember extended = File("PaxHeader", std::string(600, 'p'));
    extended.type = 'x';
    CTARArchive archive;
    ASSERT_TRUE(Load(archive, Build({extended, link, File("after", "found")})));
    ASSERT_EQ(archive.GetEntries().size(), 1u);
    EXPECT_EQ(ReadMember(archive, "after"), "found");
    EXPECT_FALSE(archive.Exists("link", true, true));
    EXPECT_FALSE(archive.Exists("PaxHeader", true, true));
}

TEST(TARArchive, LaterMemberOfTheSameNameWins)
{
    CTARArchive archive;
    ASSERT_TRUE(Load(archive, Build({File("x.conf", "old"), File("x.conf", "new")})));
    // Both members have the same name; the later one's data is the one that opens.
    EXPECT_EQ(ReadMember(archive, "x.conf"), "new");
}

TEST(TARArchive, RefusesWritingAndCreating)
{
    CTARArchive archive;
    ASSERT_TRUE(Load(archive, Build({File("a", "alpha")})));
    // Asking for write access returns null even for a member that exists.
    EXPECT_EQ(archive.Open("a", true), nullptr);
    EXPECT_EQ(archive.Create("a"), nullptr);
    EXPECT_EQ(archive.Create("new"), nullptr);
    // The refused calls must leave the loaded member readable.
    EXPECT_EQ(ReadMember(archive, "a"), "alpha");
}

TEST(TARArchive, MembersOutliveTheArchiveAndReadIndependently)
{
    // Raw pointers: each reference from Open is given back with Release at the end of the test.
    Stream* first;
    Stream* second;
    {
        CTARArchive archive;
        ASSERT_TRUE(Load(archive, Build({File("one", "11111"), File("two", "22222")})));
        first = archive.Open("one", false);
        second = archive.Open("two", false);
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    char a[3] = {}, b[3] = {};
    // Interleaved reads: each member keeps its own position over the shared source.
    EXPECT_EQ(first->Read(a, 2), 2u);
    EXPECT_EQ(second->Read(b, 2), 2u);
    EXPECT_EQ(first->Read(a + 2, 1), 1u);
    EXPECT_EQ(std::string(a, 3), "111");
    EXPECT_EQ(std::string(b, 2), "22");
    // The length is the member's 5 bytes, not the size of the whole image.
    EXPECT_EQ(first->GetLength(), 5);
    first->Release();
    second->Release();
}

TEST(TARArchive, EnumerateListsChildrenInArchiveOrderAndStopsOnRequest)
{
    CTARArchive archive;
    ASSERT_TRUE(Load(archive, Build({File("s/z.nut", "z"), Directory("s/lib"), File("s/a.nut", "a"),
                                     File("s/lib/deep.nut", "d"), File("top", "t")})));
    std::vector<tListed> listed;
    // Only direct children of "/s" are listed, in archive order; "s/lib/deep.nut" is a grandchild
    // and is left out.
    EXPECT_TRUE(archive.Enumerate("/s", Collect, &listed));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].name, "z.nut");
    EXPECT_TRUE(listed[0].isFile);
    EXPECT_EQ(listed[1].name, "lib");
    EXPECT_TRUE(listed[1].isDirectory);
    EXPECT_FALSE(listed[1].isFile);
    EXPECT_EQ(listed[2].name, "a.nut");
    // The directory field keeps the path in the form it was passed, "/s" with its slash.
    EXPECT_EQ(listed[2].directory, "/s");

    listed.clear();
    EXPECT_TRUE(archive.Enumerate("", Collect, &listed));
    // "s" is implied by its members and "top" is a file at the root.
    EXPECT_EQ(listed.size(), 2u); // "s" and "top"

    listed.clear();
    EXPECT_TRUE(archive.Enumerate("missing", Collect, &listed));
    // A missing path and a file both give an empty listing and still return true.
    EXPECT_TRUE(archive.Enumerate("top", Collect, &listed)); // a file has no children
    EXPECT_TRUE(listed.empty());

    int calls = 0;
    auto stopAtFirst = [](const tDirectoryEntry&, void* userData)
    {
        ++*static_cast<int*>(userData);
        return false;
    };
    // The callback stops the listing at once, so Enumerate returns false after a single call.
    EXPECT_FALSE(archive.Enumerate("s", stopAtFirst, &calls));
    EXPECT_EQ(calls, 1);
}
