/*
 * Checks how the resource manager loads resources from a fresh temporary folder tree and how they
 * behave once loaded. Each resource is described by its meta.xml, and a refresh builds the list of
 * resources from these files. The tests then start, stop and restart resources, raise events
 * through script handlers, and call file natives to check which paths a resource can reach. A
 * recording script machine, registered for Lua, keeps every script it is asked to run and counts
 * the environments it creates and destroys. Log output is captured from stdout and searched for
 * the expected messages.
 */
#include "NativeCallHarness.h"
#include "ResourceFolder.h"

#include <Scripting/CResourceMgr.h>

#include <Engine/CFileSystem.h>
#include <Engine/CMountedPath.h>
#include <Engine/CRC32Hash.h>
#include <Engine/CSHA256.h>
#include <Engine/CScriptEnvironment.h>
#include <Engine/CScriptingVM.h>
#include <Engine/Context.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace Zenthic3D;
namespace fs = std::filesystem;

namespace
{
// A script machine whose environments record the scripts they are given.
class CRecordingVM : public CScriptingVM
{
public:
    // Each DoFile appends "fileName=text" to the machine's m_Runs, so tests can check which
    // scripts ran and in what order.
    class CEnvironment : public CScriptEnvironment
    {
    public:
        explicit CEnvironment(CRecordingVM* vm) : m_pVM(vm) {}
        // The count is taken before the self-delete; tests compare m_Destroyed with m_Created to
        // prove no environment outlives a failed or finished start.
        void Destroy() override
        {
            ++m_pVM->m_Destroyed;
            delete this;
        }
        bool DoFile(Stream* stream, const char* fileName) override
        {
            // Reads the whole stream into a string sized from GetLength, so the recorded text is
            // the full script; an empty script gives empty text and counts as a success.
            std::string text(static_cast<size_t>(stream->GetLength()), '\0');
            stream->Read(text.data(), text.size());
            m_pVM->m_Runs.push_back(std::string(fileName) + "=" + text);
            // Fails only when the script text contains "fail", so a test can make a script fail
            // through its contents alone, as the "failing" resource does.
            return text.find("fail") == std::string::npos;
        }

    private:
        CRecordingVM* m_pVM;
    };

    bool DefineClasses() override { return true; }
    void CollectGarbage() override {}
    // The environment name is ignored; every call is counted so tests can match it against later
    // Destroy calls.
    CScriptEnvironment* CreateEnvironment(const char*) override
    {
        ++m_Created;
        return new CEnvironment(this);
    }

    // One entry per run, in run order, for example "/resources/b/b.lua=B".
    std::vector<std::string> m_Runs;
    int m_Created = 0;
    int m_Destroyed = 0;
};

class CTestResourceMgr : public CResourceMgr
{
public:
    explicit CTestResourceMgr(bool server) { SetServer(server); }
};

// A context whose "/resources" and "/htdocs" are folders of a fresh temporary directory.
class ResourceTest : public ::testing::Test
{
protected:
    // Registers the recording machine under the Lua ID only, so Lua scripts reach m_VM, while
    // Squirrel and other languages find no machine to run them.
    ResourceTest() { m_Manager.GetScripting().AddVM(CScripting::GetVMID("Lua"), &m_VM); }

    void Write(const std::string& path, const std::string& contents) { m_Files.Write(path, contents); }
    std::string Read(const std::string& path) { return m_Files.Read(path); }
    // Refreshes quietly and returns what was logged.
    std::string Refresh()
    {
        // Output is captured so tests can search the refresh log for load errors and removal
        // messages.
        testing::internal::CaptureStdout();
        m_Manager.RefreshResources(true);
        return testing::internal::GetCapturedStdout();
    }
    CResource* Find(const char* name) { return m_Manager.FindResourceByName(name); }

    // Members are built in declaration order: m_Folder binds to m_Files' path, so it must come
    // after m_Files; m_Manager comes after m_VM, so it is destroyed first, while the environments
    // it may still hold can call back into m_VM.
    Context m_Context;
    ResourceFolder m_Files;
    const std::string& m_Folder = m_Files.GetPath();
    CRecordingVM m_VM;
    CTestResourceMgr m_Manager{true};
};

TEST_F(ResourceTest, MetaListsScriptsMapsAndClientFilesInOrder)
{
    // Element names and attribute values are given in mixed case (SCRIPT, Server, LUA) to show
    // that they are matched without regard to case.
    Write("resources/mode/meta.xml", "<meta>"
                                     "<SCRIPT src=\"a.lua\" type=\"Server\" language=\"LUA\"/>"
                                     "<file src=\"Images/Logo.PNG\" type=\"client\"/>"
                                     "<map src=\"arena.xml\" type=\"server\"/>"
                                     "<script src=\"b.nut\" type=\"client\" language=\"squirrel\"/>"
                                     "</meta>");
    Write("resources/mode/a.lua", "print('a')");
    Write("resources/mode/b.nut", "print(\"b\");");
    Write("resources/mode/arena.xml", "<map/>");
    Write("resources/mode/Images/Logo.PNG", "PNGDATA");
    Refresh();
    // The resource's folder is "mode", but the lookup uses "MODE", so names are also matched
    // without regard to case.
    CResource* mode = Find("MODE");
    ASSERT_NE(mode, nullptr);
    // Two server entries, the map and a.lua; b.nut is a client script and goes to the client list
    // instead.
    ASSERT_EQ(mode->GetServerScripts().size(), 2u);
    EXPECT_EQ(mode->GetServerScripts()[0].m_Kind, CResource::SCRIPT_MAP) << "maps come before scripts";
    EXPECT_EQ(mode->GetServerScripts()[0].m_Path, "/resources/mode/arena.xml");
    EXPECT_EQ(mode->GetServerScripts()[1].m_Kind, CResource::SCRIPT_LUA);
    ASSERT_EQ(mode->GetClientScripts().size(), 1u);
    EXPECT_EQ(mode->GetClientScripts()[0].m_Kind, CResource::SCRIPT_SQUIRREL);
    ASSERT_EQ(mode->GetClientFiles().size(), 1u);
    const CResource::tClientFile& logo = mode->GetClientFiles()[0];
    // The hash is SHA-256 of the source path rather than of the file's contents: "Images/Logo.PNG"
    // is lower-cased to "images/logo.png", which is 15 bytes.
    CSHA256 lower;
    lower.Add("images/logo.png", 15);
    lower.Finish();
    EXPECT_EQ(logo.m_Hash, lower.GetText()) << "the hash ignores letter case";
    // Size and CRC are taken from the file's bytes: "PNGDATA" is 7 bytes long.
    EXPECT_EQ(logo.m_Size, 7u);
    EXPECT_EQ(logo.m_Checksum, CRC32Hash::Calculate("PNGDATA"));
    EXPECT_EQ(Read("htdocs/resources/mode/" + logo.m_Hash), "PNGDATA") << "client files are published";
}

TEST_F(ResourceTest, BrokenMetaFilesAreDroppedWithTheirMessage)
{
    // Each meta must log its own error, log the generic failure, and leave no resource named r
    // behind.
    const std::pair<const char*, const char*> cases[] = {
        {"<meta><map type=\"server\"/></meta>", "src attribute missing on map element in resource r!"},
        {"<meta><map src=\"m.xml\"/></meta>", "type attribute missing on map element in resource r!"},
        {"<meta><script src=\"s.lua\" type=\"server\"/></meta>",
         "language attribute missing on script element in resource r!"},
        {"<meta><script src=\"s.lua\" type=\"both\" language=\"lua\"/></meta>",
         "invalid type in resource r!"},
        {"<meta><script src=\"none.lua\" type=\"server\" language=\"lua\"/></meta>",
         "unable to load script none.lua in resource r!"},
        {"<meta><map src=\"none.xml\" type=\"client\"/></meta>",
         "unable to load map none.xml in resource r!"},
        {"<meta><file src=\"s.lua\"/></meta>",
         "src or type attribute missing on file element in resource r!"},
        {"<meta><file src=\"none.png\" type=\"client\"/></meta>",
         "unable to load file none.png in resource r!"},
        {"<meta><file src=\"s.lua\" type=\"server\"/></meta>", "invalid type in resource r!"},
        {"<meta><dependency src=\"ghost\"/></meta>", "Unable to find dependency ghost for resource r!"},
    };
    // An empty s.lua exists, so the cases that name s.lua fail because of their attributes or type
    // and not because the file is missing.
    Write("resources/r/s.lua", "");
    for (const auto& c : cases)
    {
        // The same meta.xml is overwritten on each pass, and each refresh reads it again from
        // disk.
        Write("resources/r/meta.xml", c.first);
        std::string log = Refresh();
        EXPECT_NE(log.find(c.second), std::string::npos) << c.first << "\n" << log;
        EXPECT_NE(log.find("Failed to load resource r!"), std::string::npos) << c.first;
        EXPECT_EQ(Find("r"), nullptr) << c.first;
    }
}

TEST_F(ResourceTest, StartRunsDependenciesFirstAndSkipsOnesAlreadyStarting)
{
    // a and b depend on each other; starting a starts b first, and b's dependency on a is skipped
    // because a is already starting instead of being started again.
    Write("resources/a/meta.xml", "<meta><dependency src=\"b\"/><script src=\"a.lua\" type=\"server\" "
                                  "language=\"lua\"/></meta>");
    Write("resources/a/a.lua", "A");
    Write("resources/b/meta.xml", "<meta><dependency src=\"a\"/><script src=\"b.lua\" type=\"server\" "
                                  "language=\"lua\"/></meta>");
    Write("resources/b/b.lua", "B");
    Refresh();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Find("a")->Start());
    std::string log = testing::internal::GetCapturedStdout();
    // b's script runs before a's, which shows that a dependency finishes its start before its
    // dependent runs.
    EXPECT_EQ(m_VM.m_Runs, (std::vector<std::string>{"/resources/b/b.lua=B", "/resources/a/a.lua=A"}));
    EXPECT_TRUE(Find("a")->IsRunning());
    EXPECT_TRUE(Find("b")->IsRunning());
    EXPECT_NE(log.find("START: Resource b started."), std::string::npos);
    testing::internal::CaptureStdout();
    // A second Start on a resource that is already running returns false and only logs.
    EXPECT_FALSE(Find("a")->Start());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("START: Resource a already running!"),
              std::string::npos);
}

TEST_F(ResourceTest, FailedScriptsAndUnknownLanguagesUndoTheStart)
{
    // No machine is registered for "python", and f.lua makes the recording environment's DoFile
    // fail; both cases must log the same "failed to load" message.
    Write("resources/bad/meta.xml",
          "<meta><script src=\"x.py\" type=\"server\" language=\"python\"/></meta>");
    Write("resources/bad/x.py", "print('x')");
    Write("resources/failing/meta.xml",
          "<meta><script src=\"f.lua\" type=\"server\" language=\"lua\"/></meta>");
    Write("resources/failing/f.lua", "fail");
    Refresh();
    for (const char* name : {"bad", "failing"})
    {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Find(name)->Start());
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(std::string("START: Resource ") + name + " failed to load!"), std::string::npos)
            << log;
        EXPECT_FALSE(Find(name)->IsRunning());
    }
    // Failed starts must still release every environment they created.
    EXPECT_EQ(m_VM.m_Created, m_VM.m_Destroyed) << "every environment made is destroyed again";
}

TEST_F(ResourceTest, AResourceThatStopsItselfWhileStartingEndsStopped)
{
    Write("resources/r/meta.xml", "<meta/>");
    Refresh();
    CResource* resource = Find("r");
    CScripting& scripting = m_Manager.GetScripting();
    // Both handlers call Resource:stop on the resource, passing it as both the object and the
    // calling resource; they differ only in which event they are bound to.
    Strong<CRecordingFunction> stopAgain(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        { return CallNative(scripting, "Resource:stop", Args(), resource, resource).m_bSuccess; }));
    Strong<CRecordingFunction> stopSelf(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        { return CallNative(scripting, "Resource:stop", Args(), resource, resource).m_bSuccess; }));
    // stopSelf runs on OnResourceStart, so the resource is stopped while it is still starting;
    // stopAgain runs on OnResourceStop and tries to stop it a second time.
    CallNative(scripting, "addEventHandler", Args("OnResourceStart", stopSelf.Get()));
    CallNative(scripting, "addEventHandler", Args("OnResourceStop", stopAgain.Get()));
    testing::internal::CaptureStdout();
    // Start returns false, yet the log shows neither "started" nor "failed to load": the resource
    // ends as a normal stop.
    EXPECT_FALSE(resource->Start());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(resource->IsRunning());
    EXPECT_EQ(log.find("START: Resource r started."), std::string::npos) << log;
    EXPECT_EQ(log.find("failed to load"), std::string::npos) << log;
    EXPECT_NE(log.find("STOP: Resource r stopped."), std::string::npos) << log;
    EXPECT_NE(log.find("STOP: Resource r already stopping!"), std::string::npos)
        << "a stop handler that stops again does not recurse\n"
        << log;
    // The nested stop is refused with "already stopping" and does not raise OnResourceStop again,
    // so stopAgain runs just once.
    EXPECT_EQ(stopAgain->m_Calls.size(), 1u);
    EXPECT_EQ(m_VM.m_Created, m_VM.m_Destroyed);
}

TEST_F(ResourceTest, ScriptsOfALanguageNoEngineRunsSayWhy)
{
    // Squirrel has no registered machine in this fixture, so the start must fail with a message
    // naming the language.
    Write("resources/nut/meta.xml",
          "<meta><script src=\"m.nut\" type=\"server\" language=\"squirrel\"/></meta>");
    Write("resources/nut/m.nut", "print(1);");
    Refresh();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Find("nut")->Start());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("unable to run script /resources/nut/m.nut in resource nut: no script engine runs "
                       "Squirrel here!"),
              std::string::npos)
        << log;
}

TEST_F(ResourceTest, AVetoedStopKeepsTheResourceRunningAndARestartFails)
{
    Write("resources/r/meta.xml", "<meta/>");
    Refresh();
    CResource* resource = Find("r");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(resource->Start());
    // The handler calls preventDefault on its first argument, the event object, which cancels the
    // stop.
    Strong<CRecordingFunction> veto(new CRecordingFunction(
        [&](const CArgumentArray& a, CReturnValue*)
        {
            return CallNative(m_Manager.GetScripting(), "CancellableEvent:preventDefault", Args(),
                              a.GetAt(0)->ToObject())
                .m_bSuccess;
        }));
    CallNative(m_Manager.GetScripting(), "addEventHandler", Args("OnResourceStop", veto.Get()));
    // Stop(false) returns false once vetoed, and the resource keeps running.
    EXPECT_FALSE(resource->Stop(false));
    EXPECT_TRUE(resource->IsRunning());
    // Restart performs a stop first, which the handler vetoes as well, so the restart fails.
    EXPECT_FALSE(resource->Restart());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("STOP: Resource r failed to stop!"), std::string::npos) << log;
    EXPECT_NE(log.find("RESTART: Restarting resource r..."), std::string::npos);
    ASSERT_EQ(veto->m_Calls.size(), 2u);
    // The third argument is false for the stop that Stop(false) raises and true for the stop
    // inside Restart.
    EXPECT_EQ(veto->m_Calls[0], (std::vector<std::string>{"o:CancellableEvent", "o:Resource", "b:false"}));
    EXPECT_EQ(veto->m_Calls[1], (std::vector<std::string>{"o:CancellableEvent", "o:Resource", "b:true"}));
}

TEST_F(ResourceTest, StoppingRemovesWhatTheResourceRegistered)
{
    Write("resources/r/meta.xml", "<meta/>");
    Refresh();
    CResource* resource = Find("r");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(resource->Start());
    CScripting& scripting = m_Manager.GetScripting();
    Strong<CRecordingFunction> function(new CRecordingFunction);
    // The fifth argument is the calling resource, so each registration below is owned by r.
    CallNative(scripting, "addEventHandler", Args("OnServerStartLike", function.Get()), nullptr, resource);
    // The event type is added without a resource, so it survives the stop and GetEventType("Tick")
    // below is not null.
    CallNative(scripting, "addEvent", Args("Tick"));
    CallNative(scripting, "addEventHandler", Args("Tick", function.Get()), nullptr, resource);
    CallNative(scripting, "addCommandHandler", Args("cmd", function.Get()), nullptr, resource);
    CallNative(scripting, "setInterval", Args(function.Get(), 1000), nullptr, resource);
    CallNative(scripting, "bindKey", Args(65, 1, function.Get()), nullptr, resource);
    EXPECT_TRUE(resource->Stop(false));
    // The captured log is discarded here; it is captured only to keep the output quiet.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_Manager.GetEventHandlers().GetEventType("Tick")->GetHandlerCount(), 0u);
    EXPECT_EQ(m_Manager.GetCommandHandlers().GetCommandHandler("cmd"), nullptr);
    EXPECT_EQ(m_Manager.GetTimerHandlers().GetTimerCount(), 0);
    EXPECT_EQ(m_Manager.GetKeyBinds().GetBindCount(), 0u);
}

TEST_F(ResourceTest, FilePathsStayInsideTheResource)
{
    Write("resources/r/meta.xml", "<meta/>");
    Write("resources/r/data/in.txt", "inside");
    Write("outside.txt", "outside");
    Refresh();
    CResource* r = Find("r");
    CScripting& scripting = m_Manager.GetScripting();
    auto call = [&](const char* name, CArgumentArray arguments)
    { return CallNative(scripting, name, arguments, nullptr, r).m_Result; };
    // Relative paths resolve inside the resource's folder.
    EXPECT_EQ(call("loadTextFile", Args("data/in.txt")), "s:inside");
    // Paths containing ".." are refused even when they would end inside the resource, as
    // "data/../meta.xml" would.
    EXPECT_EQ(call("openFile", Args("data/../meta.xml")), "nil");
    EXPECT_EQ(call("openFile", Args("../../outside.txt")), "nil");
    // An absolute path may open a file for reading but may never create a file.
    EXPECT_EQ(call("createFile", Args("/resources/r/new.txt")), "nil");
    EXPECT_EQ(call("openFile", Args("/resources/r/meta.xml", true)), "nil") << "absolute paths are read-only";
    EXPECT_EQ(call("openFile", Args("/resources/r/meta.xml")), "o:Stream");
    EXPECT_EQ(call("fileExists", Args("data")), "b:true");
    // The extra flags change the result for the same folder that exists a line above.
    EXPECT_EQ(call("fileExists", Args("data", true, false)), "b:false");
    EXPECT_EQ(call("fileExists", Args("data/../meta.xml")), "b:false");
    // Missing folders on the way ("notes") are created when saving.
    EXPECT_EQ(call("saveTextFile", Args("notes/new.txt", "héllo")), "b:true");
    EXPECT_EQ(Read("resources/r/notes/new.txt"), "\xEF\xBB\xBFhéllo")
        << "saved text starts with the UTF-8 mark";
    EXPECT_EQ(call("loadTextFile", Args("notes/new.txt")), "s:héllo");
    // Without a calling resource there is no folder to resolve against, so the call returns nil.
    EXPECT_EQ(CallNative(scripting, "openFile", Args("meta.xml")).m_Result, "nil") << "no calling resource";
}

// The server's own folder is a root of the file system, as in the server; "secret.txt" stands for
// server.xml with its passwords.
TEST_F(ResourceTest, LinksAndAbsolutePathsReachNothingOutsideTheResources)
{
    // The whole temporary folder is mounted as a root, so "/secret.txt" would resolve if the path
    // checks allowed it.
    m_Context.GetFileSystem()->Mount(new CMountedPath(m_Folder.c_str()));
    Write("secret.txt", "password");
    Write("resources/other/shared.txt", "shared");
    Write("resources/r/meta.xml", "<meta/>");
    Write("resources/r/data/in.txt", "inside");
    // Three links: one to a file outside the resource, one to the server's whole folder, and one
    // relative link that stays inside the resource.
    fs::create_symlink(m_Folder + "/secret.txt", m_Folder + "/resources/r/link");
    fs::create_directory_symlink(m_Folder, m_Folder + "/resources/r/linkdir");
    fs::create_symlink("data/in.txt", m_Folder + "/resources/r/inner");
    Refresh();
    CResource* r = Find("r");
    ASSERT_NE(r, nullptr);
    CScripting& scripting = m_Manager.GetScripting();
    struct Case
    {
        const char* function;
        CArgumentArray arguments;
        const char* result;
    } cases[] = {
        {"loadTextFile", Args("link"), "nil"},
        {"openFile", Args("link", true), "nil"},
        {"loadTextFile", Args("linkdir/secret.txt"), "nil"},
        {"saveTextFile", Args("linkdir/planted.txt", "x"), "nil"},
        {"saveTextFile", Args("linkdir/sub/planted.txt", "x"), "nil"},
        {"createFile", Args("linkdir/planted.txt"), "nil"},
        {"fileExists", Args("linkdir"), "b:false"},
        {"fileExists", Args("link"), "b:false"},
        {"loadTextFile", Args("inner"), "s:inside"},
        {"loadTextFile", Args("/secret.txt"), "nil"},
        {"loadTextFile", Args("//secret.txt"), "nil"},
        {"loadTextFile", Args("/./secret.txt"), "nil"},
        {"fileExists", Args("/secret.txt"), "b:false"},
        {"loadTextFile", Args("/resources/r/link"), "nil"},
        {"loadTextFile", Args("/resources/other/shared.txt"), "s:shared"},
        {"fileExists", Args("/resources/other/shared.txt"), "b:true"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CallNative(scripting, c.function, c.arguments, nullptr, r).m_Result, c.result)
            << c.function << " " << Describe(c.arguments)[0];
    }
    // None of the writes made through linkdir may have left a file or folder in the server's
    // folder.
    EXPECT_FALSE(fs::exists(m_Folder + "/planted.txt"));
    EXPECT_FALSE(fs::exists(m_Folder + "/sub"));
    EXPECT_EQ(Read("secret.txt"), "password");
}

// A src in meta.xml that points outside the resource's own folder makes the refresh reject the
// resource.
TEST_F(ResourceTest, MetaSourcesMustLieInsideTheResource)
{
    m_Context.GetFileSystem()->Mount(new CMountedPath(m_Folder.c_str()));
    Write("secret.txt", "password");
    Write("resources/other/s.lua", "x");
    Write("resources/files/meta.xml", "<meta><file src=\"/secret.txt\" type=\"client\"/></meta>");
    Write("resources/scripts/meta.xml",
          "<meta><script src=\"/resources/other/s.lua\" type=\"server\" language=\"lua\"/></meta>");
    std::string log = Refresh();
    EXPECT_NE(log.find("unable to load file /secret.txt in resource files!"), std::string::npos) << log;
    EXPECT_NE(log.find("unable to load script /resources/other/s.lua in resource scripts!"),
              std::string::npos)
        << log;
    EXPECT_EQ(Find("files"), nullptr);
    // A rejected resource publishes none of its client files.
    EXPECT_FALSE(fs::exists(m_Folder + "/htdocs/resources/files"));
}

TEST_F(ResourceTest, ArchiveResourcesReadFromTheirArchiveAndRefuseWrites)
{
    Write("pack/meta.xml", "<meta><script src=\"s.lua\" type=\"server\" language=\"lua\"/></meta>");
    Write("pack/s.lua", "from the archive");
    // Packs the resource with the system tar command, so this test needs tar on the PATH.
    std::string command =
        "tar -C " + m_Folder + "/pack -cf " + m_Folder + "/resources/packed.tar meta.xml s.lua";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Refresh();
    CResource* packed = Find("packed");
    ASSERT_NE(packed, nullptr);
    // The resource is named after its archive without the extension, and its script paths are
    // relative to the archive ("s.lua").
    EXPECT_EQ(packed->GetArchivePath(), "/resources/packed.tar");
    EXPECT_EQ(packed->GetServerScripts()[0].m_Path, "s.lua");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(packed->Start());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_VM.m_Runs, (std::vector<std::string>{"s.lua=from the archive"}));
    CScripting& scripting = m_Manager.GetScripting();
    // Writing into an archive resource is refused.
    EXPECT_EQ(CallNative(scripting, "saveTextFile", Args("x.txt", "y"), nullptr, packed).m_Result, "nil");
    EXPECT_EQ(CallNative(scripting, "loadTextFile", Args("s.lua"), nullptr, packed).m_Result,
              "s:from the archive");
    // An archive has no folder of its own: paths must not fall through to the server's folder.
    m_Context.GetFileSystem()->Mount(new CMountedPath(m_Folder.c_str()));
    Write("server-file.txt", "the server's");
    EXPECT_EQ(CallNative(scripting, "openFile", Args("server-file.txt", true), nullptr, packed).m_Result,
              "nil");
    // Opening a file that does not exist with the second argument set to true returns nil, and no
    // file is created in the server's folder.
    EXPECT_EQ(CallNative(scripting, "openFile", Args("written.txt", true), nullptr, packed).m_Result, "nil");
    EXPECT_EQ(CallNative(scripting, "loadTextFile", Args("server-file.txt"), nullptr, packed).m_Result,
              "nil");
    EXPECT_EQ(CallNative(scripting, "fileExists", Args("server-file.txt"), nullptr, packed).m_Result,
              "b:false");
    EXPECT_FALSE(fs::exists(m_Folder + "/written.txt"));
}

TEST_F(ResourceTest, ClientInfoRecordDescribesClientScriptsAndFiles)
{
    // A client script and a client file are declared, so both client lists should have one entry
    // each.
    Write("resources/c/meta.xml", "<meta><script src=\"c.lua\" type=\"client\" language=\"lua\"/>"
                                  "<file src=\"f.bin\" type=\"client\"/></meta>");
    Write("resources/c/c.lua", "xy");
    Write("resources/c/f.bin", "abc");
    Refresh();
    // What clients are told about the resource: its client scripts with their content, its client files
    // with their size and checksum.
    CResource* resource = Find("c");
    ASSERT_EQ(resource->GetClientScripts().size(), 1u);
    const CResource::tScript& script = resource->GetClientScripts()[0];
    // m_Kind is compared with the raw value 1 here, while the first test uses named constants.
    EXPECT_EQ(script.m_Kind, 1u);
    EXPECT_EQ(script.m_Path, "/resources/c/c.lua");
    EXPECT_EQ(std::string(script.m_Content.begin(), script.m_Content.end()), "xy");
    ASSERT_EQ(resource->GetClientFiles().size(), 1u);
    const CResource::tClientFile& file = resource->GetClientFiles()[0];
    // m_Source keeps the src exactly as it is written in meta.xml.
    EXPECT_EQ(file.m_Source, "f.bin");
    // 64 characters, the same length as the text of the CSHA256 that the first test compares
    // against.
    EXPECT_EQ(file.m_Hash.size(), 64u);
    EXPECT_EQ(file.m_Size, 3u);
    EXPECT_EQ(file.m_Checksum, CRC32Hash::Calculate("abc"));
}

TEST_F(ResourceTest, RefreshDropsRemovedResourcesAndStopsRunningOnes)
{
    // A folder in brackets holds a group of resources, so "g" is found by its own name; "[half"
    // has no closing bracket and is a resource in its own right.
    Write("resources/[group]/g/meta.xml", "<meta/>");
    Write("resources/[half/meta.xml", "<meta/>");
    Refresh();
    ASSERT_NE(Find("g"), nullptr);
    ASSERT_NE(Find("[half"), nullptr) << "a folder without its closing bracket is a resource";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Find("g")->Start());
    testing::internal::GetCapturedStdout();
    // The group is deleted while g is running, so the next refresh must stop g before removing it.
    fs::remove_all(m_Folder + "/resources/[group]");
    std::string log = Refresh();
    EXPECT_NE(log.find("Removing resource g"), std::string::npos) << log;
    EXPECT_NE(log.find("STOP: Resource g stopped."), std::string::npos) << log;
    EXPECT_EQ(Find("g"), nullptr);
    // Only "[half" remains in the cache.
    EXPECT_NE(log.find("1 resources in the resource cache"), std::string::npos);
}
} // namespace
