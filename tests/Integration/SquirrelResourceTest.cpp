// Squirrel resources in the real server: errors of every kind are logged and the server goes on,
// runaway scripts end at the configured time limit, and objects a script keeps outlive their element
// or resource harmlessly.
#include "ServerProcess.h"

#include <gtest/gtest.h>

namespace
{
void Start(ServerProcess& server, const std::string& resources, const std::string& settings = "")
{
    server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(FindFreeUdpPort()) + "</port>\n" +
                                       settings + "<resources>\n" + resources + "</resources>\n</server>\n");
    server.Start();
    ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << server.GetOutput();
}

void WriteSquirrelResource(ServerProcess& server, const std::string& name, const std::string& script)
{
    server.WriteFile("resources/" + name + "/meta.xml",
                     "<meta><script src=\"main.nut\" type=\"server\" language=\"squirrel\"/></meta>");
    server.WriteFile("resources/" + name + "/main.nut", script);
}
} // namespace

TEST(SquirrelResources, ErrorsAreReportedAndTheServerKeepsRunning)
{
    ServerProcess server;
    WriteSquirrelResource(server, "syntax", "print(\"unfinished\"");
    WriteSquirrelResource(server, "runtime", R"sq(
print("sandbox " + ("getenv" in getroottable()) + " " + ("file" in getroottable()) + " " + ("system" in getroottable()))
addCommandHandler("boom", function(command, parameters, client) { throw "kaboom" })
addCommandHandler("misuse", function(command, parameters, client) {
    foreach (attempt in [@() toColour("red"), @() Vec3(1, 2, 3).distance(), @() clone Matrix4x4(),
                         @() compilestring("class Mine extends Vec3 {}")(), @() Vec3.constructor.call(blob(4)),
                         @() undefinedName, @() Vec3(1, 2, 3).normalise = null])
    {
        try { attempt() } catch (error) { print("refused: " + error) }
    }
    print("misuse done")
})
addCommandHandler("alive", function(command, parameters, client) { print("still serving") })
setTimeout(function() { local x = null; x.y = 1 }, 10)
)sq");
    Start(server, "<resource src=\"syntax\"/>\n<resource src=\"runtime\"/>\n");
    ASSERT_TRUE(
        server.WaitForOutput("sqvm: '/resources/syntax/main.nut' (Ln:1 Col:19) : expected ')' or ','."))
        << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("START: Resource syntax failed to load!")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("1/2 Resources loaded, 1 failed")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("sandbox false false false")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("sqvm: trying to set 'null'.\nStack Dump:\n[1]: function [unknown()] "
                                     "/resources/runtime/main.nut line [14]"))
        << server.GetOutput();
    server.WriteInput("boom\n");
    ASSERT_TRUE(server.WaitForOutput("sqvm: kaboom.")) << server.GetOutput();
    server.WriteInput("misuse\n");
    ASSERT_TRUE(server.WaitForOutput("misuse done")) << server.GetOutput();
    for (const char* refusal :
         {"refused: Expected integer for argument 1", "refused: Expected Vector3D for argument 1",
          "refused: instances of this class cannot be cloned", "refused: this class cannot be inherited",
          "refused: the object is not a class instance", "refused: the index 'undefinedName' does not exist",
          "refused: the index 'normalise' does not exist"})
        EXPECT_NE(server.GetOutput().find(refusal), std::string::npos) << refusal << "\n"
                                                                       << server.GetOutput();
    server.WriteInput("alive\n");
    ASSERT_TRUE(server.WaitForOutput("still serving")) << server.GetOutput();
    EXPECT_EQ(server.GetOutput().find("unfinished\n"), std::string::npos)
        << "a file that does not compile never runs";
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0);
}

// Runaway code is ended at the configured limit whether it runs while the resource loads or in a
// handler that catches every error; the log names the resource and the next command runs.
TEST(SquirrelResources, RunawayScriptsEndAtTheTimeLimitOfServerXml)
{
    ServerProcess server;
    WriteSquirrelResource(server, "spin-load", "while (true) {}\n");
    WriteSquirrelResource(server, "spin", R"sq(
addCommandHandler("spin", function(command, parameters, client) {
    while (true) { try { while (true) {} } catch (error) {} }
})
addCommandHandler("recurse", function(command, parameters, client) {
    local f = null
    f = function() { try { f() } catch (error) { f() } }
    f()
})
addCommandHandler("alive", function(command, parameters, client) { print("spin alive") })
)sq");
    Start(server, "<resource src=\"spin-load\"/>\n<resource src=\"spin\"/>\n",
          "<scripttimelimit>300</scripttimelimit>\n");
    ASSERT_TRUE(server.WaitForOutput("1/2 Resources loaded, 1 failed")) << server.GetOutput();
    ASSERT_TRUE(server.WaitForOutput("sqvm: resource 'spin-load' ran past its time limit of 300 ms."))
        << server.GetOutput();
    server.WriteInput("spin\nrecurse\nalive\n");
    ASSERT_TRUE(server.WaitForOutput("spin alive")) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
    size_t first = server.GetOutput().find("sqvm: resource 'spin' ran past its time limit of 300 ms.");
    ASSERT_NE(first, std::string::npos) << server.GetOutput();
    EXPECT_NE(server.GetOutput().find("sqvm: resource 'spin' ran past its time limit of 300 ms.", first + 1),
              std::string::npos)
        << server.GetOutput();
}

// A script keeps a vehicle it destroys, another resource's object and a vehicle that resource made;
// once the vehicle is destroyed and the other resource stopped, using them fails in the script.
TEST(SquirrelResources, KeptObjectsOfDestroyedElementsAndStoppedResourcesAreHarmless)
{
    ServerProcess server;
    WriteSquirrelResource(server, "maker", R"sq(
exportFunction("make", function() { return gta.createVehicle(91, Vec3(5, 6, 7)) })
)sq");
    WriteSquirrelResource(server, "keeper", R"sq(
::maker <- findResourceByName("maker")
::own <- gta.createVehicle(90, Vec3(1, 2, 3))
::theirs <- ::maker.exports.make()
print("kept " + ::maker.name + " " + ::own.modelIndex + " " + ::theirs.modelIndex)
addCommandHandler("poke", function(command, parameters, client) {
    foreach (attempt in [@() ::maker.name, @() ::maker.exports.make(), @() ::own.position, @() ::theirs.position,
                         @() ::theirs.modelIndex, @() destroyElement(::theirs)])
    {
        try { print("poke gave " + attempt()) } catch (error) { print("poke refused: " + error) }
    }
    print("poked " + (::own == ::own) + " " + typeof ::theirs)
})
addCommandHandler("drop", function(command, parameters, client) { destroyElement(::own); print("dropped") })
)sq");
    Start(server, "<resource src=\"maker\"/>\n<resource src=\"keeper\"/>\n");
    ASSERT_TRUE(server.WaitForOutput("kept maker 90 91")) << server.GetOutput();
    server.WriteInput("drop\n");
    ASSERT_TRUE(server.WaitForOutput("dropped")) << server.GetOutput();
    server.WriteInput("stop maker\n");
    ASSERT_TRUE(server.WaitForOutput("STOP: Resource maker stopped.")) << server.GetOutput();
    server.WriteInput("poke\n");
    ASSERT_TRUE(server.WaitForOutput("poked true Vehicle")) << server.GetOutput();
    server.WriteInput("poke\nstart maker\n");
    ASSERT_TRUE(server.WaitForOutput("START: Resource maker started.")) << server.GetOutput();
    server.WriteInput("quit\n");
    EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
    EXPECT_NE(server.GetOutput().find("poke refused:"), std::string::npos) << server.GetOutput();
}
