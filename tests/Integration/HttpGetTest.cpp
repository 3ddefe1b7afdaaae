// Scripts of the real server fetch from a loopback HTTP server: replies, failures, and hostile callbacks
// that stop their resource or call httpGet again while the server's frames drive the transfers.
#include "LoopbackHttpServer.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace
{
using Answer = LoopbackHttpServer::Answer;
using namespace std::chrono_literals;

// The script text with every "$URL" replaced by the loopback server's address.
std::string WithUrl(std::string script, const LoopbackHttpServer& web)
{
    for (size_t at; (at = script.find("$URL")) != std::string::npos;)
        script.replace(at, 4, web.Url(""));
    return script;
}
} // namespace

TEST(HttpGet, LuaAndJavaScriptResourcesGetReplies)
{
    LoopbackHttpServer web;
    web.SetAnswer("/page", Answer::Normal(200, "hello from the web"));
    web.SetAnswer("/form", Answer::Normal(200, "form taken"));
    web.SetAnswer("/moved", Answer::Redirect("/page"));
    web.SetAnswer("/pieces", Answer::Slow(std::string(3000, 'z'), 3, 50ms));
    ServerProcess server;
    server.WriteScriptResource("fetch", "main.lua", "lua",
                               WithUrl(R"(
local chunks = {}
print("queued", httpGet("$URL/moved", "", function(data) chunks[#chunks + 1] = data end,
    function(result, response) print("get done", result, response, table.concat(chunks)) end))
httpGet("$URL/form", "name=vorn", function(data) print("form data", data) end,
    function(result, response) print("form done", result, response) end)
httpGet("$URL/pieces", "", function(data) print("refusing", #data); return 0 end,
    function(result, response) print("refused done", result, response) end)
httpGet("http://[::1", "", print, function(result, response) print("bad url done", result, response) end)
print("wrong type", pcall(httpGet, "$URL/page", "", "not a function", print))
)",
                                       web));
    server.WriteScriptResource("fetch-js", "main.js", "javascript",
                               WithUrl(R"(
let received = 0;
httpGet("$URL/pieces", "", function (data) { received += data.byteLength; return data.byteLength; },
    function (result, response) { console.log("js done " + result + " " + response + " " + received); });
)",
                                       web));
    server.StartWith("<resource src=\"fetch\"/>\n<resource src=\"fetch-js\"/>\n");
    for (const char* line : {"queued\ttrue", "wrong type\tfalse", "get done\t0\t200\thello from the web",
                             "form data\tform taken", "form done\t0\t200", "refused done\t23\t200",
                             "bad url done\t3\t0", "js done 0 200 3000"})
        ASSERT_TRUE(server.WaitForOutput(line)) << line << "\n" << server.GetOutput();
    EXPECT_NE(server.GetOutput().find("for argument 3"), std::string::npos) << server.GetOutput();

    bool posted = false;
    for (const LoopbackHttpServer::Request& request : web.GetRequests())
    {
        EXPECT_NE(request.Header("user-agent").find("VornServer/1.6.2"), std::string::npos);
        if (request.m_Target == "/form")
            posted = request.m_Method == "POST" && request.m_Body == "name=vorn";
        else
            EXPECT_EQ(request.m_Method, "GET") << request.m_Target;
    }
    EXPECT_TRUE(posted);
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
}

TEST(HttpGet, CallbacksThatStopTheirResourceOrCallAgainLeaveTheServerRunning)
{
    LoopbackHttpServer web;
    web.SetAnswer("/page", Answer::Normal(200, "page"));
    web.SetAnswer("/pieces", Answer::Slow(std::string(3000, 'p'), 3, 50ms));
    // Never answered: only the client can end these connections, and it does when it drops the request.
    web.SetAnswer("/held-stopper", Answer::Silent());
    web.SetAnswer("/held-waiter", Answer::Silent());
    ServerProcess server;
    // Its first chunk stops its own resource; neither of its requests may call it again.
    server.WriteScriptResource("stopper", "main.lua", "lua",
                               WithUrl(R"(
httpGet("$URL/held-stopper", "", print, function() print("stopper sibling done") end)
httpGet("$URL/pieces", "", function(data)
    thisResource:stop()
    print("after stop", pcall(httpGet, "$URL/page", "", print, print))
end, function() print("stopper done") end)
)",
                                       web));
    // Calls httpGet from a data callback, from a completion and from a data callback that raises.
    server.WriteScriptResource("again", "main.lua", "lua",
                               WithUrl(R"(
local first = true
httpGet("$URL/pieces", "", function(data)
    if first then
        first = false
        httpGet("$URL/page", "", function(data) print("inner data", data) end,
            function(result) print("inner done", result) end)
    end
end, function(result)
    print("outer done", result)
    httpGet("$URL/page", "", function(data) error("data callback fails") end,
        function(result, response) print("after error done", result, response) end)
end)
)",
                                       web));
    server.WriteScriptResource("waiter", "main.lua", "lua",
                               WithUrl(R"(
httpGet("$URL/held-waiter", "", print, function() print("waiter done") end)
)",
                                       web));
    server.StartWith("<resource src=\"stopper\"/>\n<resource src=\"again\"/>\n<resource src=\"waiter\"/>\n");
    for (const char* line :
         {"STOP: Resource stopper stopped.", "after stop\tfalse", "inner data\tpage", "inner done\t0",
          "outer done\t0", "data callback fails", "after error done\t0\t200"})
        ASSERT_TRUE(server.WaitForOutput(line)) << line << "\n" << server.GetOutput();
    EXPECT_NE(server.GetOutput().find("the resource of this script has stopped"), std::string::npos);
    EXPECT_TRUE(web.WaitForOpenConnections(0, "/held-stopper"))
        << "the stopped resource's request is dropped";

    ASSERT_TRUE(web.WaitForRequests(1, "/held-waiter"));
    server.WriteInput("stop waiter\n");
    ASSERT_TRUE(server.WaitForOutput("Stopped resource waiter")) << server.GetOutput();
    EXPECT_TRUE(web.WaitForOpenConnections(0, "/held-waiter")) << "stopping from the console drops it too";

    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
    for (const char* never : {"stopper done", "stopper sibling done", "waiter done"})
        EXPECT_EQ(server.GetOutput().find(never), std::string::npos) << never << "\n" << server.GetOutput();
}
