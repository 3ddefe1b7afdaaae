/*
 * Exercises CCommandHandlers, which splits typed lines into a command name and parameters and
 * routes them to native handlers, to a fallback for unknown names, or to script functions
 * registered through the addCommandHandler natives. The fixture registers native "start" and "say"
 * handlers and an unhandled-command handler, all logging "name|parameters" strings. Script-facing
 * natives are called through the native-call harness with a calling resource, and that resource
 * decides who may replace or remove a handler. Console rights, passed as the last argument or
 * granted through a privilege check, gate which handlers may run.
 */
#include "NativeCallHarness.h"

#include <Scripting/CCommandHandlers.h>

#include <gtest/gtest.h>

using namespace Zenthic3D;

namespace
{
// Records what a native handler was given.
class CRecordingHandler : public CCommandHandler
{
public:
    // The log vector belongs to the fixture and must outlive the handler.
    explicit CRecordingHandler(std::vector<std::string>* log) : m_pLog(log) {}
    void Execute(const char* command, const char* parameters, CBaseObject*) override
    {
        // A null parameter pointer is logged as "<null>". A bare "/start" logs "start|", which
        // shows the router passes an empty string rather than null.
        m_pLog->push_back(std::string(command) + "|" + (parameters ? parameters : "<null>"));
    }

private:
    std::vector<std::string>* m_pLog;
};

class CommandTest : public ::testing::Test
{
protected:
    CommandTest()
    {
        m_Commands.AddCommandHandler(new CRecordingHandler(&m_Log), "start");
        m_Commands.AddCommandHandler(new CRecordingHandler(&m_Log), "say");
        // Receives the typed name and parameters of any command with no registered handler.
        m_Commands.SetUnhandledCommandHandler(new CRecordingHandler(&m_Unhandled));
    }

    CScripting m_Scripting;
    // Declared after m_Scripting, so that member is already constructed when its address is taken
    // here.
    CCommandHandlers m_Commands{&m_Scripting};
    std::vector<std::string> m_Log;
    std::vector<std::string> m_Unhandled;
    // Two distinct resource identities; ownership checks compare them.
    CResource* const m_pResourceA = reinterpret_cast<CResource*>(0x10);
    CResource* const m_pResourceB = reinterpret_cast<CResource*>(0x20);
};

TEST_F(CommandTest, TypedLinesAreSplitAndRouted)
{
    // Logged as "START" yet routed to "start": lookup ignores case, while the handler gets the
    // name as typed.
    EXPECT_TRUE(m_Commands.ConsoleCommand("/START race now", nullptr, true));
    EXPECT_TRUE(m_Commands.ConsoleCommand("/start race now", nullptr, true));
    EXPECT_TRUE(m_Commands.ConsoleCommand("/start", nullptr, true));
    // A line without a leading slash goes to "say", with the whole line as parameters.
    EXPECT_TRUE(m_Commands.ConsoleCommand("hello there", nullptr, true));
    // ConsoleCommandOnly needs no slash and strips the trailing CR LF, giving "start|x".
    EXPECT_TRUE(m_Commands.ConsoleCommandOnly("start x\r\n", nullptr, true));
    EXPECT_EQ(m_Log, (std::vector<std::string>{"START|race now", "start|race now", "start|",
                                               "say|hello there", "start|x"}));
    EXPECT_FALSE(m_Commands.ConsoleCommand("/nothing here", nullptr, true));
    // Here the first word is always the command, so "hello" reaches the unhandled handler as
    // "hello|" instead of "say". The call still returns false.
    EXPECT_FALSE(m_Commands.ConsoleCommandOnly("hello\n", nullptr, true));
    EXPECT_EQ(m_Unhandled, (std::vector<std::string>{"nothing|here", "hello|"}));
}

TEST_F(CommandTest, OverLongAndEmptyLinesDoNothing)
{
    // A 300-character line is refused whole, not cut short; neither log gets an entry.
    const std::string longLine = "/start " + std::string(293, 'x');
    EXPECT_FALSE(m_Commands.ConsoleCommand(longLine.c_str(), nullptr, true));
    EXPECT_FALSE(m_Commands.ConsoleCommand("", nullptr, true));
    // A bare slash yields no command name, so nothing is routed.
    EXPECT_FALSE(m_Commands.ConsoleCommand("/", nullptr, true));
    EXPECT_TRUE(m_Log.empty());
    EXPECT_TRUE(m_Unhandled.empty());
}

TEST_F(CommandTest, ConsoleOnlyHandlersNeedConsoleRights)
{
    // Without console rights the native handler is refused and both entry points return false.
    EXPECT_FALSE(m_Commands.Trigger("start", "race", nullptr, false));
    EXPECT_FALSE(m_Commands.ConsoleCommand("/start race", nullptr, false));
    EXPECT_TRUE(m_Unhandled.empty()) << "the unhandled handler is console-only too";
    EXPECT_TRUE(m_Commands.Trigger("start", "race", nullptr, true));
    EXPECT_EQ(m_Log, (std::vector<std::string>{"start|race"}));
}

TEST_F(CommandTest, ScriptHandlersGetNameParametersAndOptionallyTheClient)
{
    Strong<CRecordingFunction> handler(new CRecordingFunction);
    EXPECT_EQ(
        CallNative(m_Scripting, "addCommandHandler", Args("greet", handler.Get()), nullptr, m_pResourceA)
            .m_Result,
        "b:true");
    // Script handlers run even without console rights; empty parameters arrive as "s:".
    EXPECT_TRUE(m_Commands.ConsoleCommand("/greet", nullptr, false));
    // The name is passed as given ("GREET"), and the trailing CR LF is stripped from "a b".
    EXPECT_TRUE(m_Commands.Trigger("GREET", "a b\r\n", nullptr, false));
    m_Commands.SetClientArgument(true);
    // With the client argument on, a third argument follows; a null client arrives as nil.
    EXPECT_TRUE(m_Commands.Trigger("greet", nullptr, nullptr, false));
    ASSERT_EQ(handler->m_Calls.size(), 3u);
    EXPECT_EQ(handler->m_Calls[0], (std::vector<std::string>{"s:greet", "s:"}));
    EXPECT_EQ(handler->m_Calls[1], (std::vector<std::string>{"s:GREET", "s:a b"}));
    EXPECT_EQ(handler->m_Calls[2], (std::vector<std::string>{"s:greet", "s:", "nil"}));
}

TEST_F(CommandTest, OwnershipDecidesReplaceAndRemove)
{
    Strong<CRecordingFunction> first(new CRecordingFunction), second(new CRecordingFunction);
    auto add = [&](CResource* resource, CRecordingFunction* f, bool replace) {
        return CallNative(m_Scripting, "addCommandHandler", Args("cmd", f, replace), nullptr, resource)
            .m_Result;
    };
    EXPECT_EQ(add(m_pResourceA, first.Get(), false), "b:true");
    // A second add for an owned name fails unless replace is asked for.
    EXPECT_EQ(add(m_pResourceA, second.Get(), false), "b:false");
    // Replace is refused because resource B does not own "cmd".
    EXPECT_EQ(add(m_pResourceB, second.Get(), true), "b:false");
    // The owner may replace, so only `second` runs on the trigger below.
    EXPECT_EQ(add(m_pResourceA, second.Get(), true), "b:true");
    m_Commands.Trigger("cmd", "", nullptr, false);
    EXPECT_EQ(first->m_Calls.size(), 0u);
    EXPECT_EQ(second->m_Calls.size(), 1u);

    EXPECT_EQ(CallNative(m_Scripting, "hasCommandHandler", Args("CMD")).m_Result, "b:true");
    // Removal by a resource that does not own the handler fails and leaves it registered.
    EXPECT_EQ(CallNative(m_Scripting, "removeCommandHandler", Args("cmd"), nullptr, m_pResourceB).m_Result,
              "b:false");
    EXPECT_EQ(CallNative(m_Scripting, "removeCommandHandler", Args("cmd"), nullptr, m_pResourceA).m_Result,
              "b:true");
    EXPECT_EQ(CallNative(m_Scripting, "hasCommandHandler", Args("cmd")).m_Result, "b:false");
}

TEST_F(CommandTest, AHandlerMayRemoveItselfWhileRunning)
{
    Strong<CRecordingFunction> selfRemoving(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*) {
            // Removes its own command while it is still running.
            return CallNative(m_Scripting, "removeCommandHandler", Args("once"), nullptr, m_pResourceA)
                .m_bSuccess;
        }));
    CallNative(m_Scripting, "addCommandHandler", Args("once", selfRemoving.Get()), nullptr, m_pResourceA);
    // The running call completes and reports handled; the next trigger finds no handler and
    // returns false.
    EXPECT_TRUE(m_Commands.Trigger("once", "", nullptr, false));
    EXPECT_FALSE(m_Commands.Trigger("once", "", nullptr, false));
    EXPECT_EQ(selfRemoving->m_Calls.size(), 1u);
}

TEST_F(CommandTest, ConsoleCommandFromScriptsHasConsoleRightsOnlyWhenPrivileged)
{
    // Only resource A counts as privileged, so only its consoleCommand gets console rights and
    // reaches the console-only "start" handler.
    m_Commands.SetPrivilegeCheck([this](CResource* resource) { return resource == m_pResourceA; });
    EXPECT_EQ(CallNative(m_Scripting, "consoleCommand", Args("/start x"), nullptr, m_pResourceB).m_Result,
              "b:false");
    EXPECT_EQ(CallNative(m_Scripting, "consoleCommand", Args("/start x"), nullptr, m_pResourceA).m_Result,
              "b:true");
    EXPECT_EQ(m_Log, (std::vector<std::string>{"start|x"}));
}
} // namespace
