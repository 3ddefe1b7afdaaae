/*
 * Exercises CEventHandlers, where event types are created once under a case-insensitive name and
 * scripts attach handlers through the addEventHandler, bindEventHandler and triggerEvent natives.
 * A trigger passes each handler a CancellableEvent object first, then any extra arguments. The
 * script-side trigger reports whether some handler prevented the default. Handlers are owned by
 * the calling resource for removal. Handlers bound to a source object run only when that object is
 * the event's source argument. Adding and removing during a trigger is checked to take effect in a
 * fixed way: removals skip at once, additions wait for the next trigger.
 */
#include "NativeCallHarness.h"

#include <Scripting/CEventHandlers.h>

#include <Engine/CObjectValue.h>

#include <gtest/gtest.h>

using namespace Zenthic3D;

namespace
{
class EventTest : public ::testing::Test
{
protected:
    CScripting m_Scripting;
    CEventHandlers m_Events{&m_Scripting};
    // Two distinct resource identities that ownership checks compare.
    CResource* const m_pResourceA = reinterpret_cast<CResource*>(0x10);
    CResource* const m_pResourceB = reinterpret_cast<CResource*>(0x20);
};

TEST_F(EventTest, NamesAreCaseInsensitiveAndCreatedOnce)
{
    EXPECT_NE(m_Events.CreateEventType("OnPlayerChat", "Called when a player chats", 2, true), nullptr);
    // A second creation under the same name in another case returns nullptr; the first spelling is
    // kept, as the next line checks.
    EXPECT_EQ(m_Events.CreateEventType("ONPLAYERCHAT", "", 0, false), nullptr);
    EXPECT_EQ(m_Events.GetEventType("onplayerchat")->GetName(), "OnPlayerChat");
    Strong<CRecordingFunction> handler(new CRecordingFunction);
    EXPECT_EQ(CallNative(m_Scripting, "addEventHandler", Args("onplayerchat", handler.Get())).m_Result,
              "b:true");
    EXPECT_EQ(m_Events.GetEventType("OnPlayerChat")->GetHandlerCount(), 1u);

    EXPECT_EQ(CallNative(m_Scripting, "addEvent", Args("MyEvent")).m_Result, "b:true");
    // addEvent on an existing name still returns true but changes nothing: the required argument
    // count stays -1 although 3 was passed.
    EXPECT_EQ(CallNative(m_Scripting, "addEvent", Args("myevent", 3)).m_Result, "b:true");
    EXPECT_EQ(m_Events.GetEventType("MyEvent")->GetRequiredArguments(), -1);
    // Attaching to an event that was never created fails with false, not a script error.
    EXPECT_EQ(CallNative(m_Scripting, "addEventHandler", Args("Nothing", handler.Get())).m_Result, "b:false");
}

TEST_F(EventTest, TriggerEventPassesArgumentsAndReportsPreventDefault)
{
    CallNative(m_Scripting, "addEvent", Args("Custom"));
    std::vector<std::string> seenPrevented;
    Strong<CRecordingFunction> first(new CRecordingFunction);
    Strong<CRecordingFunction> preventer(new CRecordingFunction(
        [&](const CArgumentArray& a, CReturnValue*)
        {
            // Calls preventDefault with the event object received as the first argument as its
            // self object.
            return CallNative(m_Scripting, "CancellableEvent:preventDefault", Args(), a.GetAt(0)->ToObject())
                .m_bSuccess;
        }));
    Strong<CRecordingFunction> later(new CRecordingFunction(
        [&](const CArgumentArray& a, CReturnValue*)
        {
            seenPrevented.push_back(
                CallNative(m_Scripting, "CancellableEvent:isDefaultPrevented", Args(), a.GetAt(0)->ToObject())
                    .m_Result);
            return true;
        }));
    CallNative(m_Scripting, "addEventHandler", Args("Custom", first.Get()));
    // Arguments after the source (here nil) follow the event object. The result is false because
    // no handler prevented the default.
    EXPECT_EQ(CallNative(m_Scripting, "triggerEvent", Args("Custom", nullptr, 1, 2)).m_Result, "b:false");
    ASSERT_EQ(first->m_Calls.size(), 1u);
    EXPECT_EQ(first->m_Calls[0], (std::vector<std::string>{"o:CancellableEvent", "i:1", "i:2"}));

    CallNative(m_Scripting, "addEventHandler", Args("Custom", preventer.Get()));
    CallNative(m_Scripting, "addEventHandler", Args("Custom", later.Get()));
    // The name matches in another case. Preventing does not stop later handlers: `later` still
    // runs and sees true, and the trigger returns true.
    EXPECT_EQ(CallNative(m_Scripting, "triggerEvent", Args("CUSTOM")).m_Result, "b:true");
    EXPECT_EQ(seenPrevented, (std::vector<std::string>{"b:true"}));

    EXPECT_EQ(CallNative(m_Scripting, "triggerEvent", Args("Missing")).m_Error,
              "Event 'Missing' doesn't exist");
    // The second argument, the source, must be an object instance; an integer is a script error.
    EXPECT_EQ(CallNative(m_Scripting, "triggerEvent", Args("Custom", 5)).m_Error,
              "Expected Instance for argument 2");
}

TEST_F(EventTest, BoundHandlersRunOnlyForTheirSourceInRegistrationOrder)
{
    CEventType* destroy = m_Events.CreateEventType("OnElementDestroy", "", 1, true);
    // Marks argument 0 as the source; the test shows this is what makes the event bindable.
    destroy->SetSourceIndex(0);
    m_Events.CreateEventType("OnPlayerChat", "", 2, true);
    ReflectedClass* element = m_Scripting.m_Global.NewClass("Element");
    Strong<CObjectValue<int>> e(new CObjectValue<int>(element, 1));
    Strong<CObjectValue<int>> f(new CObjectValue<int>(element, 2));
    std::vector<std::string> order;
    Strong<CRecordingFunction> bound(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        {
            order.push_back("bound");
            return true;
        }));
    Strong<CRecordingFunction> unbound(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        {
            order.push_back("unbound");
            return true;
        }));
    auto* pe = static_cast<CBaseObject*>(e.Get());
    EXPECT_EQ(CallNative(m_Scripting, "bindEventHandler", Args("OnElementDestroy", pe, bound.Get())).m_Result,
              "b:true");
    CallNative(m_Scripting, "addEventHandler", Args("OnElementDestroy", unbound.Get()));
    // Triggered with e as source: the bound handler, registered first, runs before the unbound
    // one.
    destroy->Trigger(Args(pe));
    // With f as source only the unbound handler runs, giving bound, unbound, unbound in all.
    destroy->Trigger(Args(static_cast<CBaseObject*>(f.Get())));
    EXPECT_EQ(order, (std::vector<std::string>{"bound", "unbound", "unbound"}));

    // OnPlayerChat was given no source index, so binding fails with this error.
    EXPECT_EQ(CallNative(m_Scripting, "bindEventHandler", Args("OnPlayerChat", pe, bound.Get())).m_Error,
              "Event 'OnPlayerChat' is not bindable");
    EXPECT_EQ(CallNative(m_Scripting, "bindEventHandler", Args("Nope", pe, bound.Get())).m_Error,
              "Event 'Nope' doesn't exist");
    EXPECT_EQ(CallNative(m_Scripting, "unbindEventHandler", Args("OnElementDestroy", pe)).m_Result, "b:true");
    // The first unbind removed the binding, so a second finds nothing and returns false.
    EXPECT_EQ(CallNative(m_Scripting, "unbindEventHandler", Args("OnElementDestroy", pe)).m_Result,
              "b:false");
}

TEST_F(EventTest, ResourcesRemoveOnlyTheirOwnHandlers)
{
    m_Events.CreateEventType("Tick", "", -1, false);
    Strong<CRecordingFunction> a(new CRecordingFunction), b(new CRecordingFunction);
    CallNative(m_Scripting, "addEventHandler", Args("Tick", a.Get()), nullptr, m_pResourceA);
    CallNative(m_Scripting, "addEventHandler", Args("Tick", b.Get()), nullptr, m_pResourceB);
    EXPECT_EQ(CallNative(m_Scripting, "removeEventHandler", Args("Tick"), nullptr, m_pResourceA).m_Result,
              "b:true");
    EXPECT_EQ(CallNative(m_Scripting, "removeEventHandler", Args("Tick"), nullptr, m_pResourceA).m_Result,
              "b:false");
    // Returns true here while b's handler remains, and false once RemoveHandlers clears resource
    // B.
    EXPECT_TRUE(m_Events.GetEventType("Tick")->Trigger(Args()));
    EXPECT_EQ(a->m_Calls.size(), 0u);
    EXPECT_EQ(b->m_Calls.size(), 1u);
    m_Events.RemoveHandlers(m_pResourceB);
    EXPECT_FALSE(m_Events.GetEventType("Tick")->Trigger(Args()));
}

TEST_F(EventTest, HandlersRemovedDuringATriggerDoNotRunAndAddedOnesWait)
{
    CEventType* type = m_Events.CreateEventType("Busy", "", -1, false);
    Strong<CRecordingFunction> victim(new CRecordingFunction);
    Strong<CRecordingFunction> newcomer(new CRecordingFunction);
    Strong<CRecordingFunction> remover(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        {
            // Removes B's victim and adds a newcomer for A while the first trigger is running.
            CallNative(m_Scripting, "removeEventHandler", Args("Busy"), nullptr, m_pResourceB);
            CallNative(m_Scripting, "addEventHandler", Args("Busy", newcomer.Get()), nullptr, m_pResourceA);
            return true;
        }));
    CallNative(m_Scripting, "addEventHandler", Args("Busy", remover.Get()), nullptr, m_pResourceA);
    CallNative(m_Scripting, "addEventHandler", Args("Busy", victim.Get()), nullptr, m_pResourceB);
    type->Trigger(Args());
    // The victim, removed mid-trigger, does not run, although it was reached after the remover in
    // that pass.
    EXPECT_EQ(victim->m_Calls.size(), 0u);
    // A handler added mid-trigger waits; it runs only on the next trigger.
    EXPECT_EQ(newcomer->m_Calls.size(), 0u);
    type->Trigger(Args());
    EXPECT_EQ(newcomer->m_Calls.size(), 1u);
}
} // namespace
