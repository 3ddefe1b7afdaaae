// The JavaScript demo resource started by the resource manager as a server resource: its log lines,
// its command, event and timers.
#include <JSScripting/CJSScripting.h>
#include <Scripting/CResourceMgr.h>

#include <Engine/CFileSystem.h>
#include <Engine/CMountedPath.h>
#include <Engine/Context.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Zenthic3D
{
namespace
{
class CServerResources : public CResourceMgr
{
public:
    CServerResources() { SetServer(true); }
};

// The text of the lines the work logged, without colour codes.
std::string CaptureText(const std::function<void()>& work)
{
    testing::internal::CaptureStdout();
    work();
    std::string text = testing::internal::GetCapturedStdout();
    std::string plain;
    for (size_t index = 0; index < text.size(); ++index)
    {
        if (text[index] == '\033')
            index = text.find('m', index);
        else
            plain += text[index];
    }
    return plain;
}

TEST(DemoResourceTest, DemoJsRunsAsAServerResource)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("demo-js-test-" + std::to_string(getpid()));
    fs::create_directories(root / "resources");
    fs::copy(fs::path(VORN_EXAMPLES_DIR) / "resources" / "demo-js", root / "resources" / "demo-js");
    // A bare resource manager has no game world: the demo runs without its world script.
    std::ofstream(root / "resources" / "demo-js" / "meta.xml")
        << "<meta><script src=\"server.js\" type=\"server\" language=\"javascript\"/></meta>";

    Context context;
    context.GetFileSystem()->Mount(new CMountedPath(root.c_str()));
    CServerResources resources;
    CJSScripting machine(&resources.GetScripting());
    ASSERT_TRUE(machine.DefineClasses());

    std::string started = CaptureText(
        [&]
        {
            resources.RefreshResources(false);
            CResource* demo = resources.FindResourceByName("demo-js");
            ASSERT_NE(demo, nullptr);
            EXPECT_TRUE(demo->Start());
        });
    EXPECT_NE(started.find("demo-js: demo-js is starting"), std::string::npos) << started;
    EXPECT_NE(started.find("demo-js: (3, 4, 0) has length 5.0"), std::string::npos) << started;
    EXPECT_NE(started.find("demo-js: red is -65536"), std::string::npos) << started;
    EXPECT_NE(started.find("demo-js: note says 'hello from demo-js'"), std::string::npos) << started;
    EXPECT_NE(started.find("demo-js: resource started: demo-js"), std::string::npos) << started;

    std::string ran = CaptureText(
        [&]
        {
            resources.GetCommandHandlers().Trigger("hello", "nobody", nullptr, true);
            resources.GetCommandHandlers().Trigger("hello", "", nullptr, true);
            resources.GetTimerHandlers().Process(1.0);
        });
    EXPECT_NE(ran.find("demo-js: greeting nobody\n"), std::string::npos) << ran;
    EXPECT_NE(ran.find("demo-js: a handler refused to greet nobody"), std::string::npos) << ran;
    EXPECT_NE(ran.find("demo-js: greeting world"), std::string::npos) << ran;
    EXPECT_NE(ran.find("demo-js: one second later: tick 1"), std::string::npos) << ran;

    CaptureText([&] { resources.ClearAllResources(); });
    fs::remove_all(root);
}
} // namespace
} // namespace Zenthic3D
