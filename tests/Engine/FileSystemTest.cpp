/*
 * Tests a virtual file system that stacks mounted roots, a host directory through CMountedPath and
 * in-memory TAR archives built by the test helpers, and resolves each path against them in mount
 * order. SetUp gives every test a fresh scratch tree whose names deliberately overlap the embedded
 * archive's: the same file holds different text, and one path is a directory on disk but a file in
 * the archive. Because of that overlap, priority, fall-through, exclusive named mount points,
 * writable opens, file creation and de-duplicated enumeration can each be told apart by what comes
 * back. Streams are held in Strong handles that take over the reference returned by Open or
 * Create.
 */
#include "TarTestArchive.h"

#include <Engine/CFileMgr.h>
#include <Engine/CFileSystem.h>
#include <Engine/CMountedPath.h>
#include <Engine/CTARArchive.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Zenthic3D;
using namespace TarTest;

namespace
{
std::string ReadAll(Stream* stream)
{
    // Reads 64 bytes at a time and appends only what each Read reports, stopping at the first Read
    // that returns zero.
    std::string text;
    char buffer[64];
    while (size_t got = stream->Read(buffer, sizeof(buffer)))
        text.append(buffer, got);
    return text;
}

std::string ReadFrom(CVirtualFileMgr& manager, const char* path)
{
    // The false argument asks for a read-only open; the tests pass true where they want a writable
    // stream.
    Strong<Stream> stream(manager.Open(path, false));
    // A refused open becomes the text "<null>", which no file in these tests contains, so a
    // failure can be compared like any other content.
    return stream ? ReadAll(stream.Get()) : "<null>";
}

struct tListed
{
    std::string directory;
    std::string name;
    bool isFile;
    bool isDirectory;
    // Orders by name only, so that std::sort gives a listing order that does not depend on the
    // host.
    bool operator<(const tListed& other) const { return name < other.name; }
};

// Matches the Enumerate callback shape: userData must point to a std::vector<tListed>, and
// returning true asks the walk to go on.
bool Collect(const tDirectoryEntry& entry, void* userData)
{
    static_cast<std::vector<tListed>*>(userData)->push_back(
        tListed{entry.directory, entry.name, entry.isFile, entry.isDirectory});
    return true;
}

CTARArchive* NewArchive(const std::vector<tMember>& members)
{
    // The archive is allocated with new because the tests hand it straight to Mount or drop it.
    CTARArchive* archive = new CTARArchive;
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros only work in functions that
    // return void.
    EXPECT_TRUE(archive->Read(ToStream(Build(members)).Get()));
    return archive;
}

// A scratch directory with an "exe" directory standing for the executable's.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX part of this writable array in place, so m_Root is copied
        // from it only after the call succeeds.
        char pattern[] = "/tmp/vfstestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        // The trailing slash lets file names be appended directly, and MountedPathJoinsBaseAndPath
        // strips it to test a base without one.
        m_Exe = m_Root + "/exe/";
        ASSERT_EQ(mkdir(m_Exe.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_Exe + "scripts").c_str(), 0755), 0);
        WriteFile(m_Exe + "vehiclecolours.conf", "disk");
        WriteFile(m_Exe + "scripts/main.nut", "disk main");
        WriteFile(m_Exe + "scripts/disk_only.nut", "d");
        // scripts/shared is a directory on disk, while EmbeddedArchive has a file with that same
        // path; the enumeration test relies on this clash.
        ASSERT_EQ(mkdir((m_Exe + "scripts/shared").c_str(), 0755), 0);
    }

    void TearDown() override
    {
        // The check skips removal when SetUp failed before a directory was created, so the shell
        // command never runs with an empty root.
        if (!m_Root.empty())
            std::system(("rm -rf '" + m_Root + "'").c_str());
    }

    static void WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        // The ifstream's state is tested after the copy, so a file that could not be opened reads
        // as "<missing>" instead of an empty string.
        return file ? text.str() : "<missing>";
    }

    // The archive the server carries: overlaps with the disk directory.
    static CTARArchive* EmbeddedArchive()
    {
        // Two entries here also exist on disk with different text, two exist only here, and one
        // collides with a directory on disk.
        return NewArchive({File("vehiclecolours.conf", "archive"), File("archive_only.txt", "from archive"),
                           File("scripts/main.nut", "archive main"), File("scripts/archive_only.nut", "a"),
                           File("scripts/shared", "a file in the archive")});
    }

    std::string m_Root;
    std::string m_Exe;
};
} // namespace

TEST_F(FileSystemTest, FirstMountedRootOverridesLaterOnes)
{
    CFileSystem files;
    // The disk root is mounted first, so for vehiclecolours.conf and scripts/main.nut its copy
    // wins over the archive's.
    files.Mount(new CMountedPath(m_Exe.c_str()));
    files.Mount(EmbeddedArchive());
    EXPECT_EQ(ReadFrom(files, "/vehiclecolours.conf"), "disk");
    EXPECT_EQ(ReadFrom(files, "vehiclecolours.conf"), "disk");
    EXPECT_EQ(ReadFrom(files, "/scripts/main.nut"), "disk main");
    EXPECT_EQ(ReadFrom(files, "/archive_only.txt"), "from archive");
    EXPECT_EQ(ReadFrom(files, "/nowhere.txt"), "<null>");
    // The archive has no scripts entry of its own and the disk root refuses to open a directory as
    // a file, so every root declines.
    EXPECT_EQ(ReadFrom(files, "/scripts"), "<null>"); // a directory is not a file

    CFileSystem reversed;
    reversed.Mount(EmbeddedArchive());
    reversed.Mount(new CMountedPath(m_Exe.c_str()));
    // Swapping the mount order makes the archive answer first, which shows that priority comes
    // from order and not from the kind of root.
    EXPECT_EQ(ReadFrom(reversed, "/vehiclecolours.conf"), "archive");
}

TEST_F(FileSystemTest, DoubleSlashPathsReachTheRootsUnchanged)
{
    CFileSystem files;
    // The mount point has the same name as the first path component and is exclusive, so a
    // single-slash lookup would be handled only by this archive.
    files.Mount(EmbeddedArchive(), "vehiclecolours.conf", true);
    files.Mount(new CMountedPath(m_Exe.c_str()));
    // Hashed whole, so the mount point named like the first component is not consulted.
    EXPECT_EQ(ReadFrom(files, "//vehiclecolours.conf"), "disk");
    // Repeated slashes inside the path still reach the disk file, and Exists with (false, true)
    // accepts a directory only.
    EXPECT_EQ(ReadFrom(files, "//scripts//main.nut"), "disk main");
    EXPECT_TRUE(files.Exists("//scripts", false, true));
}

TEST_F(FileSystemTest, NamedMountPointsServeTheirFirstComponent)
{
    CFileSystem files;
    files.Mount(new CMountedPath(m_Exe.c_str()));
    files.Mount(NewArchive({File("pack.txt", "in res")}), "res", false);
    files.Mount(NewArchive({File("only.txt", "locked")}), "locked", true);
    // The directories are made after mounting, which shows that the disk root is consulted at
    // lookup time and not when it is mounted.
    ASSERT_EQ(mkdir((m_Exe + "res").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_Exe + "locked").c_str(), 0755), 0);
    WriteFile(m_Exe + "res/disk.txt", "res on disk");
    WriteFile(m_Exe + "locked/disk.txt", "hidden");

    // res is a non-exclusive mount point; a name it lacks, such as disk.txt, falls through to the
    // roots.
    EXPECT_EQ(ReadFrom(files, "/res/pack.txt"), "in res");
    EXPECT_EQ(ReadFrom(files, "res/pack.txt"), "in res");
    EXPECT_EQ(ReadFrom(files, "/res/disk.txt"), "res on disk"); // falls through to the roots
    EXPECT_EQ(ReadFrom(files, "/locked/only.txt"), "locked");
    EXPECT_EQ(ReadFrom(files, "/locked/disk.txt"), "<null>"); // an exclusive mount ends the search
    // The third argument false means a directory would not count; on the exclusive mount the disk
    // file stays invisible even to Exists.
    EXPECT_FALSE(files.Exists("/locked/disk.txt", true, false));
    EXPECT_TRUE(files.Exists("/res/disk.txt", true, false));
}

TEST_F(FileSystemTest, WritableOpenIsRefusedByArchivesAndCreateFallsThrough)
{
    CFileSystem files;
    files.Mount(EmbeddedArchive());
    files.Mount(new CMountedPath(m_Exe.c_str()));
    // Archives refuse writable opens, so this returns null even though a writable root is mounted
    // behind the archive.
    EXPECT_EQ(files.Open("/archive_only.txt", true), nullptr);

    // The archive copy wins for reading; writing goes to the disk copy behind it.
    EXPECT_EQ(ReadFrom(files, "/vehiclecolours.conf"), "archive");
    {
        // A writable open skips the archive that won the read and lands on the disk root behind
        // it; the write replaces the file's contents.
        Strong<Stream> writable(files.Open("/vehiclecolours.conf", true));
        ASSERT_TRUE(writable);
        EXPECT_EQ(writable->Write("DISK", 4), 4u);
    }
    EXPECT_EQ(ReadFile(m_Exe + "vehiclecolours.conf"), "DISK");

    {
        // Neither logs nor today exists yet, and Create builds both directories on the disk root
        // before creating the file.
        Strong<Stream> created(files.Create("/logs/today/server.log"));
        ASSERT_TRUE(created);
        EXPECT_EQ(created->Write("line", 4), 4u);
    }
    EXPECT_EQ(ReadFile(m_Exe + "logs/today/server.log"), "line");
    struct stat info;
    ASSERT_EQ(stat((m_Exe + "logs/today").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    CFileSystem archiveOnly;
    archiveOnly.Mount(EmbeddedArchive());
    // With only an archive mounted, nothing can take the new file, so Create fails.
    EXPECT_EQ(archiveOnly.Create("/new.txt"), nullptr);
}

TEST_F(FileSystemTest, EnumerateReportsEachNameOnceFromTheFirstMount)
{
    CFileSystem files;
    files.Mount(new CMountedPath(m_Exe.c_str()));
    files.Mount(EmbeddedArchive());
    std::vector<tListed> listed;
    // The disk lists disk_only.nut, main.nut and shared; the archive adds archive_only.nut, while
    // its main.nut and its file named shared are dropped as names already reported.
    EXPECT_TRUE(files.Enumerate("/scripts", Collect, &listed));
    // Disk order is the host's; the archive's names come after all of them.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.back().name, "archive_only.nut");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed[0].name, "archive_only.nut");
    EXPECT_EQ(listed[1].name, "disk_only.nut");
    EXPECT_EQ(listed[2].name, "main.nut");
    EXPECT_EQ(listed[3].name, "shared");
    // The first mount decides an entry's kind: shared is reported as the disk directory, not as
    // the archive's file of the same name.
    EXPECT_TRUE(listed[3].isDirectory); // the disk's directory, not the archive's file
    EXPECT_FALSE(listed[3].isFile);
    for (const tListed& entry : listed)
        EXPECT_EQ(entry.directory, "/scripts");
}

TEST_F(FileSystemTest, EnumerateStopsEverythingWhenTheCallbackDeclines)
{
    CFileSystem files;
    files.Mount(new CMountedPath(m_Exe.c_str()));
    files.Mount(EmbeddedArchive());
    struct tStop
    {
        int calls = 0;
        int stopAt;
    };
    auto stopper = [](const tDirectoryEntry&, void* userData)
    {
        tStop& stop = *static_cast<tStop*>(userData);
        // Returns false on the call whose count reaches stopAt; with stopAt 4 that is the fourth
        // and last name, so the walk could only go on by offering an archive duplicate.
        return ++stop.calls < stop.stopAt;
    };
    // A declined name is not remembered, so the next mount's copy would be offered again; the walk
    // must end instead.
    tStop stop{0, 4};
    EXPECT_FALSE(files.Enumerate("scripts", stopper, &stop));
    // Exactly four calls show that nothing was offered after the decline, and the false result
    // reports that the walk was cut short.
    EXPECT_EQ(stop.calls, 4);
    tStop never{0, 100};
    EXPECT_TRUE(files.Enumerate("scripts", stopper, &never));
    // With no decline the walk still makes four calls, one per distinct name, and returns true.
    EXPECT_EQ(never.calls, 4);
}

TEST_F(FileSystemTest, MountedPathJoinsBaseAndPath)
{
    // Drops the trailing slash, so the unslashed root has to add its own separator between base
    // and path.
    std::string withoutSlash = m_Exe.substr(0, m_Exe.size() - 1);
    CMountedPath slashed(m_Exe.c_str());
    CMountedPath unslashed(withoutSlash.c_str());
    CMountedPath empty("");
    EXPECT_EQ(ReadFrom(slashed, "/vehiclecolours.conf"), "disk");
    EXPECT_EQ(ReadFrom(slashed, "vehiclecolours.conf"), "disk");
    EXPECT_EQ(ReadFrom(unslashed, "/scripts/main.nut"), "disk main");
    EXPECT_EQ(ReadFrom(unslashed, "scripts/main.nut"), "disk main");
    // With no base the path is the host's own, leading '/' included.
    EXPECT_EQ(ReadFrom(empty, (m_Exe + "vehiclecolours.conf").c_str()), "disk");
    // An empty base is kept as it is given.
    EXPECT_EQ(empty.GetBaseDirectory(), "");
}

TEST_F(FileSystemTest, MountedPathExistsAnswersPerKind)
{
    CMountedPath mounted(m_Exe.c_str());
    struct
    {
        const char* path;
        // wantFile and wantDirectory say which kinds may satisfy the query; the fifth case shows
        // either kind is enough when both are set.
        bool wantFile, wantDirectory, expected;
    } cases[] = {
        {"/vehiclecolours.conf", true, false, true},
        {"/vehiclecolours.conf", false, true, false},
        {"/scripts", false, true, true},
        {"/scripts", true, false, false},
        {"/scripts", true, true, true},
        {"/missing", true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mounted.Exists(c.path, c.wantFile, c.wantDirectory), c.expected)
            << c.path << " file=" << c.wantFile << " dir=" << c.wantDirectory;

    std::vector<tListed> listed;
    // A directory that does not exist still returns true, and no callbacks are made.
    EXPECT_TRUE(mounted.Enumerate("/not-there", Collect, &listed));
    EXPECT_TRUE(listed.empty());
}

TEST_F(FileSystemTest, FileMgrCreateTruncatesAnExistingFile)
{
    std::string path = m_Exe + "vehiclecolours.conf";
    Strong<Stream> created(CFileMgr::Create(path.c_str()));
    ASSERT_TRUE(created);
    // The file held "disk" before, so a length of zero shows that Create truncates it.
    EXPECT_EQ(created->GetLength(), 0);
    // Opened for reading too.
    created->Write("abc", 3);
    // Reading back what was just written works only because Create also opens the file for
    // reading.
    created->Seek(0, SEEK_ORIGIN_BEGIN);
    EXPECT_EQ(ReadAll(created.Get()), "abc");
    // Fails because the would-be parent, vehiclecolours.conf, is a regular file.
    EXPECT_EQ(CFileMgr::Create((m_Exe + "vehiclecolours.conf/child").c_str()), nullptr);
}
