/*
 * Exercises CKeyBinds, which keeps script functions bound to a key code and key state and runs
 * them for CKeyEvents. Events are either built directly (Key) or parsed from a client's byte
 * report by ProcessKeyEvent (Process). Binds are made through the bindKey native, owned by the
 * calling resource, and run newest first. Repeats reach only binds that allow them. Removal during
 * a dispatch only marks a bind, and marked binds are dropped when the outermost dispatch ends, so
 * the bind count changes only then. The fixture helpers Bind and Labelled return the native's
 * result string and order-recording functions.
 */
#include "NativeCallHarness.h"

#include <Scripting/CKeyBinds.h>
#include <Scripting/CKeyEvent.h>

#include <Engine/CMemoryStream.h>
#include <Engine/CObjectValue.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Zenthic3D;

namespace
{
using Calls = std::vector<std::vector<std::string>>;
constexpr int32_t KEY_F = 70;
constexpr int32_t KEY_G = 71;

// A key report as a client sends it.
std::vector<uint8_t> Payload(uint8_t flags, int32_t scanCode, int32_t keyCode, uint16_t modifiers,
                             int32_t repeat)
{
    std::vector<uint8_t> bytes;
    auto append = [&bytes](uint32_t value, size_t size)
    {
        // For value 0x8001 with size 2 this appends 01 then 80.
        for (size_t i = 0; i < size; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    append(flags, 1);
    append(static_cast<uint32_t>(scanCode), 4);
    append(static_cast<uint32_t>(keyCode), 4);
    append(modifiers, 2);
    append(static_cast<uint32_t>(repeat), 4);
    return bytes;
}

class KeyBindTest : public ::testing::Test
{
protected:
    // Only key code, direction and repeat are filled in; a null client is the default.
    void Key(int32_t keyCode, bool down, int32_t repeat = 0, CBaseObject* client = nullptr)
    {
        CKeyEvent::Data data;
        data.m_KeyCode = keyCode;
        data.m_bDown = down;
        data.m_Repeat = repeat;
        Strong<CKeyEvent> event(new CKeyEvent(m_Binds.GetKeyEventClass(), data));
        m_Binds.Dispatch(client, event.Get());
    }

    // `length` may be shorter than `bytes`, which lets a test pass a truncated report.
    bool Process(const std::vector<uint8_t>& bytes, size_t length, CBaseObject* client = nullptr)
    {
        Strong<CMemoryStream> stream(new CMemoryStream(bytes.data(), length));
        return m_Binds.ProcessKeyEvent(client, stream.Get());
    }

    std::string Bind(int32_t keyCode, int32_t keyState, CFunction* function, CResource* resource = nullptr)
    {
        return CallNative(m_Scripting, "bindKey", Args(keyCode, keyState, function), nullptr, resource)
            .m_Result;
    }

    // A function that appends `label` to m_Order on every call.
    Strong<CRecordingFunction> Labelled(const char* label, bool succeeds = true)
    {
        return Strong<CRecordingFunction>(new CRecordingFunction(
            [this, label, succeeds](const CArgumentArray&, CReturnValue*)
            {
                m_Order.push_back(label);
                return succeeds;
            }));
    }

    CScripting m_Scripting;
    CKeyBinds m_Binds{&m_Scripting};
    std::vector<std::string> m_Order;
    CResource* const m_pResourceA = reinterpret_cast<CResource*>(0x10);
    CResource* const m_pResourceB = reinterpret_cast<CResource*>(0x20);
};

TEST_F(KeyBindTest, KeyStateChoosesPressReleaseOrBoth)
{
    struct Case
    {
        int32_t m_KeyState;
        bool m_bDown;
        bool m_bRuns;
    };
    // State 0 runs on release only, 1 on press only, 2 on both. The extra KEY_G event checks that
    // other keys never reach the bind.
    const Case cases[] = {
        {0, false, true},  {0, true, false}, {1, true, true},
        {1, false, false}, {2, true, true},  {2, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "state " << c.m_KeyState << " down " << c.m_bDown);
        Strong<CRecordingFunction> f(new CRecordingFunction);
        EXPECT_EQ(Bind(KEY_F, c.m_KeyState, f.Get()), "b:true");
        Key(KEY_F, c.m_bDown);
        Key(KEY_G, c.m_bDown);
        EXPECT_EQ(f->m_Calls.size(), c.m_bRuns ? 1u : 0u);
        // Clears the binds made with no resource, so each case starts empty.
        m_Binds.RemoveHandlers(nullptr);
    }
}

TEST_F(KeyBindTest, RepeatedKeysReachOnlyBindsThatAllowRepeats)
{
    Strong<CRecordingFunction> byDefault(new CRecordingFunction), refusing(new CRecordingFunction),
        allowing(new CRecordingFunction);
    Bind(KEY_F, 2, byDefault.Get());
    CallNative(m_Scripting, "bindKey", Args(KEY_F, 2, refusing.Get(), false));
    CallNative(m_Scripting, "bindKey", Args(KEY_F, 2, allowing.Get(), true));
    // Repeats 3 and 1 reach only `allowing`. The final repeat 0 reaches all three, so a bind made
    // without the fourth argument refuses repeats.
    Key(KEY_F, true, 3);
    Key(KEY_F, true, 1);
    Key(KEY_F, true, 0);
    EXPECT_EQ(byDefault->m_Calls.size(), 1u);
    EXPECT_EQ(refusing->m_Calls.size(), 1u);
    EXPECT_EQ(allowing->m_Calls.size(), 3u);
}

TEST_F(KeyBindTest, NewestBindRunsFirstAndAFailingOneDoesNotStopTheRest)
{
    Strong<CRecordingFunction> older = Labelled("older");
    Strong<CRecordingFunction> newer = Labelled("newer", false);
    Bind(KEY_F, 1, older.Get());
    // Bound last, so it runs first. It returns false, yet `older` still runs after it.
    Bind(KEY_F, 1, newer.Get());
    Key(KEY_F, true);
    EXPECT_EQ(m_Order, (std::vector<std::string>{"newer", "older"}));
}

TEST_F(KeyBindTest, UnbindingDuringADispatchOnlyMarksUntilItEnds)
{
    std::vector<std::string> unbound;
    size_t countDuringDispatch = 0;
    Strong<CRecordingFunction> sameResource = Labelled("same resource");
    Strong<CRecordingFunction> otherResource = Labelled("other resource");
    Strong<CRecordingFunction> unbinder(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        {
            m_Order.push_back("unbinder");
            for (int i = 0; i < 2; ++i)
                unbound.push_back(
                    CallNative(m_Scripting, "unbindKey", Args(KEY_F), nullptr, m_pResourceA).m_Result);
            // Still 3 during the dispatch, since marked binds stay in the list until it ends.
            countDuringDispatch = m_Binds.GetBindCount();
            return true;
        }));
    Bind(KEY_F, 2, sameResource.Get(), m_pResourceA);
    Bind(KEY_F, 2, otherResource.Get(), m_pResourceB);
    Bind(KEY_F, 2, unbinder.Get(), m_pResourceA);
    Key(KEY_F, true);
    // A's other bind is marked, so it is skipped, and only B's runs.
    EXPECT_EQ(m_Order, (std::vector<std::string>{"unbinder", "other resource"}));
    EXPECT_EQ(unbound, (std::vector<std::string>{"b:true", "b:false"}));
    EXPECT_EQ(countDuringDispatch, 3u);
    // After the dispatch the two marked A binds are gone, leaving B's.
    EXPECT_EQ(m_Binds.GetBindCount(), 1u);
    m_Order.clear();
    Key(KEY_F, false);
    EXPECT_EQ(m_Order, (std::vector<std::string>{"other resource"}));
}

TEST_F(KeyBindTest, ANestedDispatchKeepsRemovedBindsUntilTheOuterOneEnds)
{
    Strong<CRecordingFunction> older = Labelled("older");
    Strong<CRecordingFunction> remover(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        {
            CallNative(m_Scripting, "unbindAllKeys", Args(), nullptr, m_pResourceA);
            return true;
        }));
    Strong<CRecordingFunction> outer(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        {
            // A nested dispatch for KEY_G runs the remover, which unbinds every key of resource A,
            // this bind included.
            Key(KEY_G, true);
            m_Order.push_back("outer, after the nested dispatch");
            return true;
        }));
    Bind(KEY_F, 1, older.Get(), m_pResourceA);
    Bind(KEY_G, 1, remover.Get(), m_pResourceA);
    Bind(KEY_F, 1, outer.Get(), m_pResourceA);
    Key(KEY_F, true);
    // `older` was marked by the nested unbind and skipped. The binds are removed only once the
    // outer KEY_F dispatch ends, so the count is 0 afterwards.
    EXPECT_EQ(m_Order, (std::vector<std::string>{"outer, after the nested dispatch"}));
    EXPECT_EQ(m_Binds.GetBindCount(), 0u);
}

TEST_F(KeyBindTest, RemovalFollowsTheCallingResource)
{
    Strong<CRecordingFunction> f(new CRecordingFunction);
    Bind(KEY_F, 2, f.Get(), m_pResourceA);
    Bind(KEY_G, 2, f.Get(), m_pResourceA);
    Bind(KEY_F, 2, f.Get(), m_pResourceB);
    Bind(KEY_G, 2, f.Get(), m_pResourceB);
    // A key with no binds returns false.
    EXPECT_EQ(CallNative(m_Scripting, "unbindKey", Args(99), nullptr, m_pResourceA).m_Result, "b:false");
    // unbindAllKeys returns nothing ("none") and removes A's two binds, leaving B's two.
    EXPECT_EQ(CallNative(m_Scripting, "unbindAllKeys", Args(), nullptr, m_pResourceA).m_Result, "none");
    EXPECT_EQ(m_Binds.GetBindCount(), 2u);
    // A now owns no KEY_G bind, so this returns false even though B's still exists.
    EXPECT_EQ(CallNative(m_Scripting, "unbindKey", Args(KEY_G), nullptr, m_pResourceA).m_Result, "b:false");
    Bind(KEY_G, 2, f.Get(), m_pResourceA);
    // With no calling resource, the call removes every KEY_G bind: A's new one and B's. The count
    // drops from 3 to 1.
    EXPECT_EQ(CallNative(m_Scripting, "unbindKey", Args(KEY_G)).m_Result, "b:true");
    EXPECT_EQ(m_Binds.GetBindCount(), 1u);
    // Removes B's last bind, its KEY_F one.
    m_Binds.RemoveHandlers(m_pResourceB);
    EXPECT_EQ(m_Binds.GetBindCount(), 0u);
}

TEST_F(KeyBindTest, BadArgumentsAreScriptErrors)
{
    Strong<CRecordingFunction> f(new CRecordingFunction);
    // A string in place of the function is a script error, and no bind is made.
    EXPECT_EQ(CallNative(m_Scripting, "bindKey", Args(KEY_F, 1, "f")).m_Error,
              "Expected Function for argument 3");
    EXPECT_EQ(CallNative(m_Scripting, "bindKey", Args(KEY_F, 1, f.Get(), "yes")).m_Error,
              "Expected boolean for argument 4");
    EXPECT_EQ(CallNative(m_Scripting, "unbindKey", Args("F")).m_Error, "Expected integer for argument 1");
    EXPECT_EQ(m_Binds.GetBindCount(), 0u);
}

TEST_F(KeyBindTest, ClientReportsBecomeKeyEvents)
{
    std::vector<std::string> seen;
    Strong<CRecordingFunction> reader(new CRecordingFunction(
        [&](const CArgumentArray& a, CReturnValue*)
        {
            CBaseObject* event = a.GetAt(0)->ToObject();
            for (const char* name : {"keyCode", "scanCode", "mod", "repeat", "down"})
                seen.push_back(
                    GetProperty(m_Scripting, (std::string("KeyEvent:") + name).c_str(), event).m_Result);
            seen.push_back(CallNative(m_Scripting, "KeyEvent:isDefaultPrevented", Args(), event).m_Result);
            CallNative(m_Scripting, "KeyEvent:preventDefault", Args(), event);
            seen.push_back(CallNative(m_Scripting, "KeyEvent:isDefaultPrevented", Args(), event).m_Result);
            return true;
        }));
    CallNative(m_Scripting, "bindKey", Args(KEY_F, 2, reader.Get(), true));

    // Flags bit 0 set means down, scan code 33, modifiers 0x8001 (32769) and repeat 2. The bind
    // allows repeats, so repeat 2 still reaches it.
    std::vector<uint8_t> down = Payload(0x01, 33, KEY_F, 0x8001, 2);
    ASSERT_TRUE(Process(down, down.size()));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"i:70", "i:33", "i:32769", "i:2", "b:true", "b:false", "b:true"}));
    seen.clear();
    // Only bit 0 of the flags tells the direction.
    std::vector<uint8_t> up = Payload(0xFE, -1, KEY_F, 0, 0);
    ASSERT_TRUE(Process(up, up.size()));
    EXPECT_EQ(seen[1], "i:-1");
    EXPECT_EQ(seen[4], "b:false");

    for (const char* name : {"keyCode", "scanCode", "mod", "repeat", "down"})
        EXPECT_TRUE(m_Scripting.m_Global.GetClasses().back()->GetProperty(name)->IsReadOnly()) << name;
}

TEST_F(KeyBindTest, AShortReportIsRefusedAndRunsNothing)
{
    Strong<CRecordingFunction> f(new CRecordingFunction);
    Bind(KEY_F, 2, f.Get());
    std::vector<uint8_t> bytes = Payload(1, 0, KEY_F, 0, 0);
    // Every length from 0 to 14 is refused; only the full 15 bytes produce an event.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(Process(bytes, length)) << length << " bytes";
    EXPECT_TRUE(f->m_Calls.empty());
    EXPECT_TRUE(Process(bytes, bytes.size()));
    EXPECT_EQ(f->m_Calls.size(), 1u);
}

TEST_F(KeyBindTest, TheClientFollowsTheEventOnlyWhenAskedFor)
{
    ReflectedClass* clientClass = m_Scripting.m_Global.NewClass("Client");
    Strong<CObjectValue<int>> client(new CObjectValue<int>(clientClass));
    Strong<CRecordingFunction> f(new CRecordingFunction);
    Bind(KEY_F, 2, f.Get());
    // Without the client argument only the event is passed. After SetClientArgument(true) the
    // client follows, and a null client arrives as nil.
    Key(KEY_F, true, 0, client.Get());
    m_Binds.SetClientArgument(true);
    Key(KEY_F, true, 0, client.Get());
    Key(KEY_F, true, 0, nullptr);
    EXPECT_EQ(f->m_Calls, (Calls{{"o:KeyEvent"}, {"o:KeyEvent", "o:Client"}, {"o:KeyEvent", "nil"}}));
}
} // namespace
