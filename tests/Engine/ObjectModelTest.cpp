/*
 * Exercises the engine's object model and containers: reference-counted CBaseObject with Strong
 * and Weak handles, weak slots registered directly on an object, user-data attachments that may
 * refuse destruction, a fixed-capacity Array with stable indices, LinkedList truncation, and
 * CHandlerList dispatch that tolerates handlers being added or removed while it runs. Destructor
 * counters passed in as int pointers are how each test tells whether, and how often, an object was
 * destroyed. A new CBaseObject starts at a reference count of one, owned by its creator, and
 * Strong's constructor takes that reference over.
 */
#include <Engine/Array.h>
#include <Engine/CBaseObject.h>
#include <Engine/CHandlerList.h>
#include <Engine/LinkedList.h>
#include <Engine/Strong.h>
#include <Engine/Weak.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Zenthic3D;

namespace
{
struct CountedObject : CBaseObject
{
    explicit CountedObject(int* destroyed) : m_pDestroyed(destroyed) {}
    // Counts destructions through a pointer owned by the test, so a second destruction would show
    // up as a count of 2.
    ~CountedObject() override { ++*m_pDestroyed; }
    int* m_pDestroyed;
};

struct VetoingAttachment : IUserData
{
    // Returning true from Destruct is what vetoes destruction in
    // JavaScriptAttachmentVetoesDestruction.
    bool Destruct() override { return true; }
};

// Holds the last reference to its owner and drops it from the owner's destructor.
struct SelfReleasing : CBaseObject
{
    explicit SelfReleasing(int* destroyed) : m_pDestroyed(destroyed) {}
    ~SelfReleasing() override
    {
        ++*m_pDestroyed;
        // This Release happens while the object is being destroyed;
        // ReleaseDuringDestructionDoesNotDestroyTwice checks that it does not start a second
        // destruction.
        Release();
    }
    int* m_pDestroyed;
};
} // namespace

TEST(ObjectModel, StrongHandlesCountAndDestroyOnce)
{
    int destroyed = 0;
    auto* object = new CountedObject(&destroyed);
    EXPECT_EQ(object->GetRefCount(), 1);
    {
        Strong<CountedObject> first(object);
        // Constructing from a raw pointer adopts the creator's reference, so the count stays at 1.
        EXPECT_EQ(object->GetRefCount(), 1);
        {
            Strong<CountedObject> second(first);
            EXPECT_EQ(object->GetRefCount(), 2);
            // Assigning the pointer a handle already holds is a no-op, so the count stays at 2.
            second = object; // same pointer: no change
            EXPECT_EQ(object->GetRefCount(), 2);
        }
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

// Adopting takes over the creator's reference; Retain takes one of its own.
TEST(ObjectModel, RetainHoldsABorrowedObjectWhileAdoptingTakesItOver)
{
    int destroyed = 0;
    auto* object = new CountedObject(&destroyed);
    {
        Strong<CountedObject> owner(object);
        EXPECT_EQ(object->GetRefCount(), 1);
        {
            // Retain adds a reference of its own, so clearing owner drops the count to 1 and the
            // object lives until held goes.
            Strong<CountedObject> held = Strong<CountedObject>::Retain(object);
            EXPECT_EQ(object->GetRefCount(), 2);
            owner = nullptr;
            EXPECT_EQ(destroyed, 0) << "the retained reference keeps the object";
        }
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_FALSE(Strong<CountedObject>::Retain(nullptr));
}

TEST(ObjectModel, AssigningAnotherObjectMovesTheReference)
{
    int destroyedA = 0, destroyedB = 0;
    Strong<CountedObject> handle(new CountedObject(&destroyedA));
    auto* b = new CountedObject(&destroyedB);
    // Assigning a raw pointer retains it, unlike construction, so b's count rises to 2 while A's
    // only reference is dropped and A is destroyed.
    handle = b;
    EXPECT_EQ(destroyedA, 1);
    EXPECT_EQ(b->GetRefCount(), 2);
    // Drops the creator's reference, leaving the handle as the sole owner.
    b->Release();
    handle = nullptr;
    EXPECT_EQ(destroyedB, 1);
}

TEST(ObjectModel, WeakReadsNullAfterDestruction)
{
    int destroyed = 0;
    // The weak handle lives on the heap so it outlives the scope that holds the only strong
    // reference.
    auto* weak = new Weak<CountedObject>();
    {
        Strong<CountedObject> strong(new CountedObject(&destroyed));
        *weak = strong.Get();
        Weak<CountedObject> copy(*weak);
        EXPECT_EQ(weak->Get(), strong.Get());
        // Neither weak handle counts as a reference.
        EXPECT_EQ(strong->GetRefCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(weak->Get(), nullptr);
    delete weak;
}

TEST(ObjectModel, WeakReassignmentUnregistersFromOldTarget)
{
    int destroyedA = 0, destroyedB = 0;
    Strong<CountedObject> a(new CountedObject(&destroyedA));
    Strong<CountedObject> b(new CountedObject(&destroyedB));
    Weak<CountedObject> weak(a.Get());
    weak = b.Get();
    // Had weak stayed registered with a, destroying a would null it even though it now points at
    // b.
    a = nullptr; // must not write into the weak handle any more
    EXPECT_EQ(weak.Get(), b.Get());
}

// A slot registered twice is one registration: once removed, the object must not write into it.
TEST(ObjectModel, RegisteringAWeakSlotTwiceKeepsItOnce)
{
    int destroyed = 0;
    Strong<CountedObject> object(new CountedObject(&destroyed));
    CBaseObject* slot = object.Get();
    // Registers the address of slot twice; the test shows this counts as one registration, so one
    // removal ends it.
    object->CreateReference(&slot);
    object->CreateReference(&slot);
    object->RemoveReference(&slot);
    object = nullptr;
    EXPECT_EQ(destroyed, 1);
    EXPECT_NE(slot, nullptr) << "the destroyed object wrote into a slot that was unregistered";
}

TEST(ObjectModel, JavaScriptAttachmentVetoesDestruction)
{
    int destroyed = 0;
    auto* object = new CountedObject(&destroyed);
    object->AddJSScriptReference(new VetoingAttachment);
    // Release reports a count of zero, but the vetoing attachment keeps the object alive until
    // Obliterate forces destruction.
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->GetRefCount(), 0);
    object->Obliterate();
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, ReleaseDuringDestructionDoesNotDestroyTwice)
{
    int destroyed = 0;
    auto* object = new SelfReleasing(&destroyed);
    // With the count at 2, Obliterate destroys the object anyway, and the destructor's own Release
    // must not destroy it again.
    object->AddRef();
    object->Obliterate();
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, SecondAttachmentOfAKindIsNotStored)
{
    int destroyed = 0;
    Strong<CountedObject> object(new CountedObject(&destroyed));
    IUserData second;
    auto* kept = new IUserData;
    object->AddUserData(kept);
    // second lives on the stack; because only one attachment of a kind is stored, GetUserData
    // still returns the first.
    object->AddUserData(&second);
    EXPECT_EQ(object->GetUserData(), kept);
}

TEST(ObjectModel, ArrayKeepsIndicesStableAndReusesLowestSlot)
{
    Array<int> table(16384);
    for (int index = 0; index < 16384; ++index)
        ASSERT_EQ(table.Add(index), static_cast<size_t>(index));
    // All 16384 slots are in use, so Add fails with INVALID_INDEX instead of growing the array.
    EXPECT_EQ(table.Add(1), Array<int>::INVALID_INDEX);
    table.RemoveAt(5);
    table.RemoveAt(9);
    EXPECT_EQ(table.GetAt(6), 6);
    // Freed slots are reused lowest first: 5 comes back before 9, and the other indices, such as
    // 6, keep their values.
    EXPECT_EQ(table.Add(42), 5u);
    EXPECT_EQ(table.Add(43), 9u);
    EXPECT_EQ(table.GetCount(), 16384u);
}

TEST(ObjectModel, ArrayIgnoresOutOfRangeIndices)
{
    bool asserts = g_bAsserts;
    // Assertions are turned off so that the out-of-range index reaches RemoveAt's range check; the
    // flag is restored afterwards because EXPECT does not return early.
    g_bAsserts = false;
    Array<int> table(2);
    table.RemoveAt(7);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_FALSE(table.IsUsed(7));
    g_bAsserts = asserts;
}

TEST(ObjectModel, LinkedListClearNodesFromTheMiddle)
{
    LinkedList<int> list;
    list.Append(1);
    auto* second = list.Append(2);
    list.Append(3);
    // ClearNodes removes the given node and every node after it, so the tail moves back to the
    // head and its next pointer is reset to null.
    list.ClearNodes(second);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetHead(), list.GetTail());
    EXPECT_EQ(list.GetHead()->m_Payload, 1);
    EXPECT_EQ(list.GetHead()->m_pNext, nullptr);
}

namespace
{
struct NamedHandler
{
    // The alive counter rises on construction and falls on destruction, so the test can see when
    // removed handlers are really freed.
    NamedHandler(std::string name, int* alive) : m_Name(std::move(name)), m_pAlive(alive) { ++*m_pAlive; }
    ~NamedHandler() { --*m_pAlive; }
    std::string m_Name;
    int* m_pAlive;
};
} // namespace

// Handlers change while they are called: additions wait for the next dispatch, removals are skipped
// at once and freed when the outermost dispatch ends.
TEST(HandlerList, ChangesDuringADispatchAreSafeAndTakeEffectInOrder)
{
    int alive = 0;
    CHandlerList<NamedHandler> list;
    list.AddLast(std::make_unique<NamedHandler>("b", &alive));
    // AddFirst puts a ahead of b, so the order before dispatch is a, b, c.
    list.AddFirst(std::make_unique<NamedHandler>("a", &alive));
    list.AddLast(std::make_unique<NamedHandler>("c", &alive));
    std::string calls;
    bool nested = false;
    list.Dispatch(
        [&](NamedHandler& handler)
        {
            calls += handler.m_Name;
            if (handler.m_Name == "a")
            {
                list.AddFirst(std::make_unique<NamedHandler>("new", &alive));
                // Removing b while a runs returns the number of handlers removed; b is then
                // skipped in this dispatch.
                EXPECT_EQ(list.Remove([](const NamedHandler& h) { return h.m_Name == "b"; }), 1);
            }
            if (handler.m_Name == "c" && !nested)
            {
                nested = true;
                // The nested dispatch is a new dispatch, so it sees new, added during a's call,
                // followed by a and c, but not the removed b.
                list.Dispatch([&](NamedHandler& inner) { calls += "(" + inner.m_Name + ")"; });
                // c is the handler being called by the outer dispatch, so it is only marked; it is
                // freed once that outermost dispatch ends.
                EXPECT_EQ(list.Remove([](const NamedHandler& h) { return h.m_Name == "c"; }), 1);
                EXPECT_EQ(handler.m_Name, "c") << "the handler being called is still alive";
            }
        });
    EXPECT_EQ(calls, "ac(new)(a)(c)") << "b was removed before its turn; new joined only the nested dispatch";
    EXPECT_FALSE(list.IsDispatching());
    EXPECT_EQ(list.GetCount(), 2u);
    // GetStoredCount matching GetCount shows that b and c were freed and not just hidden, which
    // the alive count of 2 confirms.
    EXPECT_EQ(list.GetStoredCount(), 2u) << "removed handlers are freed after the outermost dispatch";
    EXPECT_EQ(alive, 2);
    calls.clear();
    list.Dispatch([&](NamedHandler& handler) { calls += handler.m_Name; });
    // new was added with AddFirst, so it now runs ahead of a.
    EXPECT_EQ(calls, "newa");
}
