// The game actions clients report and the elements they hand to the server: who may report what, the
// events scripts hear, what changes on the server and which clients are told.
#include "../Support/Callbacks.h"
#include "ElementFixture.h"

#include <Server/CServerConfiguration.h>
#include <Server/Elements/CGameActions.h>
#include <Server/Elements/CPeer2PeerSystem.h>
#include <Server/Elements/CServerPed.h>
#include <Server/Elements/CServerPickup.h>
#include <Server/Elements/CServerVehicle.h>
#include <Server/Elements/ElementTypes.h>
#include <Server/EmbeddedArchive.h>

#include <Engine/CElementChunk.h>
#include <Engine/Context.h>
#include <Scripting/CEventType.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>

using namespace ElementTest;

namespace
{
// Ann simulates the ped and the pickup, Bob the car; Ann and Bob have the ped, all three the car, only Ann
// the pickup.
class GameActionsTest : public CElementFixture
{
protected:
    GameActionsTest()
    {
        m_pAnn = AddClient(0);
        m_pBob = AddClient(1);
        m_pCat = AddClient(2);
        m_Ped = Place<CServerPed>(ELEMENT_PED, {m_pAnn, m_pBob});
        m_Ped->SetPosition(CVector3D(100, 0, 10));
        m_Ped->SetSyncer(m_pAnn, false);
        m_Car = Place<CServerVehicle>(ELEMENT_VEHICLE, {m_pAnn, m_pBob, m_pCat});
        m_Car->SetPosition(CVector3D(200, 0, 10));
        m_Car->SetSyncer(m_pBob, false);
        m_Pickup = Place<CServerPickup>(ELEMENT_PICKUP, {m_pAnn});
        m_Pickup->SetSyncer(m_pAnn, false);
        m_Names = {{m_Ped.Get(), "ped"}, {m_Car.Get(), "car"}, {m_Pickup.Get(), "pickup"},
                   {m_pAnn, "Ann"},      {m_pBob, "Bob"},      {m_pCat, "Cat"}};
        for (int event = 0; event < GAME_EVENT_COUNT; ++event)
        {
            CEventType* type = m_Manager.GetGameEvent(static_cast<eGameEvent>(event));
            type->AddHandler(new CCallbackEventHandler(
                [this, type](CEvent* raised, const CArgumentArray& arguments)
                {
                    std::string line = type->GetName();
                    for (size_t index = 0; index < arguments.GetCount(); ++index)
                        line += " " + Describe(arguments.GetAt(index));
                    m_Events.push_back(line);
                    if (type->GetName() == m_Prevent)
                        CCallbackEventHandler::Prevent(raised);
                }));
        }
        m_Net.m_Sent.clear();
    }

    // The bytes as a packet of that type from the client; false when the packet is dropped.
    bool Send(CNetMachine* sender, uint32_t type, const std::string& payload)
    {
        Strong<CMemoryStream> stream(new CMemoryStream(payload.data(), payload.size()));
        return m_Manager.GetGameActions().Process(sender, type, stream.Get());
    }

    // The bytes as a packet 111 or 116 from the client.
    void Adopt(CNetMachine* sender, uint32_t type, const std::string& payload)
    {
        Strong<CMemoryStream> stream(new CMemoryStream(payload.data(), payload.size()));
        m_Manager.GetPeer2PeerSystem().Process(sender, type, stream.Get());
    }

    static constexpr int32_t REFERENCE = 40;

    // What a client sends for its element: reference, token 0x0102030405060708, then the element's create
    // and sync data as the server writes them.
    static std::string ClientElement(CNetObject* element)
    {
        return CRecordBytes()
            .I32(REFERENCE)
            .U32(0x05060708)
            .U32(0x01020304)
            .Bytes(CreateData(element))
            .Bytes(SyncData(element));
    }

    // An argument in the words of the tests: the names of the fixture's elements and clients.
    std::string Describe(const CArgument* argument) const
    {
        if (argument->IsNull())
            return "null";
        if (argument->IsObject())
        {
            auto found = m_Names.find(argument->ToObject());
            return found != m_Names.end() ? found->second : "unnamed";
        }
        int32_t number = 0;
        return argument->ToNumber(number) ? std::to_string(number) : "?";
    }

    // The payloads of the type each client got, Ann, Bob and Cat in turn.
    std::vector<std::vector<std::string>> Received(uint32_t type) const
    {
        return {m_Net.Payloads(type, PeerOf(0)), m_Net.Payloads(type, PeerOf(1)),
                m_Net.Payloads(type, PeerOf(2))};
    }

    void Reset()
    {
        m_Net.m_Sent.clear();
        m_Events.clear();
    }

    CNetMachine* m_pAnn;
    CNetMachine* m_pBob;
    CNetMachine* m_pCat;
    Strong<CServerPed> m_Ped;
    Strong<CServerVehicle> m_Car;
    Strong<CServerPickup> m_Pickup;
    std::map<const CBaseObject*, std::string> m_Names;
    // Each raised event: its name, then its arguments.
    std::vector<std::string> m_Events;
    // The event whose default the handler prevents.
    std::string m_Prevent;
};

using Lines = std::vector<std::string>;
using PerClient = std::vector<std::vector<std::string>>;

struct tRelayCase
{
    const char* m_pszName;
    uint32_t m_Type;
    // The payload about the element with that id.
    std::function<std::string(int32_t)> m_Payload;
    // The event raised before the relay, "" for none.
    std::string m_Event;
};

const tRelayCase RELAYS[] = {
    {"fall", 123, [](int32_t id) { return CRecordBytes().I32(id).I32(-5).I32(70000).U8(0xFE).Get(); },
     "OnPedFall ped -5 70000 -2"},
    {"jump", 124, [](int32_t id) { return CRecordBytes().I32(id).Get(); }, "OnPedJump ped"},
    {"crouch", 125, [](int32_t id) { return CRecordBytes().I32(id).Get(); }, "OnPedCrouch ped"},
    {"uncrouch", 126, [](int32_t id) { return CRecordBytes().I32(id).Get(); }, "OnPedUncrouch ped"},
    {"action", 128, [](int32_t id) { return CRecordBytes().I32(id).U8(9).I32(-1).I32(2).Get(); }, ""},
    {"byte 144", 144, [](int32_t id) { return CRecordBytes().I32(id).U8(3).Get(); }, ""},
    {"byte 145", 145, [](int32_t id) { return CRecordBytes().I32(id).U8(250).Get(); }, ""},
    {"four bytes", 146, [](int32_t id) { return CRecordBytes().I32(id).U8(1).U8(2).U8(3).U8(4).Get(); }, ""},
    {"kind 1", 147, [](int32_t id) { return CRecordBytes().U8(1).I32(id).F32(2.0f).Get(); }, ""},
    {"kind 2", 147,
     [](int32_t id) { return CRecordBytes().U8(2).I32(id).Vec(1, 2, 3).Vec(-4, 5, 6).F32(0.5f).Get(); }, ""},
    {"signal", 148, [](int32_t id) { return CRecordBytes().I32(id).Get(); }, ""},
};

TEST_F(GameActionsTest, PedActionsFromThePedsSyncerAreRaisedThenRelayedToEveryOtherClient)
{
    for (const tRelayCase& test : RELAYS)
    {
        SCOPED_TRACE(test.m_pszName);
        Reset();
        std::string payload = test.m_Payload(m_Ped->GetId());
        EXPECT_TRUE(Send(m_pAnn, test.m_Type, payload));
        EXPECT_EQ(m_Events, test.m_Event.empty() ? Lines{} : Lines{test.m_Event});
        // Cat has no ped but hears of it all the same; the sender hears nothing back.
        EXPECT_EQ(Received(test.m_Type), (PerClient{{}, {payload}, {payload}}));
        EXPECT_EQ(m_Net.m_Sent.size(), 2u);
    }
}

TEST_F(GameActionsTest, PedActionsAboutAnyOtherElementAreIgnored)
{
    const std::pair<const char*, std::function<std::pair<CNetMachine*, int32_t>()>> refusals[] = {
        {"from a client that does not simulate the ped",
         [&] { return std::make_pair(m_pBob, m_Ped->GetId()); }},
        {"an unknown id", [&] { return std::make_pair(m_pAnn, 999); }},
        {"a negative id", [&] { return std::make_pair(m_pAnn, -1); }},
        {"a pickup the sender simulates", [&] { return std::make_pair(m_pAnn, m_Pickup->GetId()); }},
        {"the car from its syncer", [&] { return std::make_pair(m_pBob, m_Car->GetId()); }},
    };
    for (const tRelayCase& test : RELAYS)
    {
        for (const auto& [why, who] : refusals)
        {
            SCOPED_TRACE(std::string(test.m_pszName) + ": " + why);
            Reset();
            auto [sender, id] = who();
            EXPECT_TRUE(Send(sender, test.m_Type, test.m_Payload(id)));
            EXPECT_TRUE(m_Events.empty());
            EXPECT_TRUE(m_Net.m_Sent.empty());
        }
    }
}

TEST_F(GameActionsTest, EventsCarryTheirArguments)
{
    struct tCase
    {
        const char* m_pszName;
        CNetMachine* m_pSender;
        uint32_t m_Type;
        std::string m_Payload;
        Lines m_Events;
    };
    int32_t ped = m_Ped->GetId(), car = m_Car->GetId(), pickup = m_Pickup->GetId();
    const tCase cases[] = {
        {"wasted, naming the car",
         m_pAnn,
         107,
         CRecordBytes().I32(ped).I32(car).U8(200).U8(3),
         {"OnPedWasted ped car 200 3 Ann"}},
        {"wasted, naming nothing",
         m_pAnn,
         107,
         CRecordBytes().I32(ped).I32(-1).U8(0).U8(1),
         {"OnPedWasted ped null 0 1 Ann"}},
        {"wasted, naming an unknown id",
         m_pAnn,
         107,
         CRecordBytes().I32(ped).I32(999).U8(0).U8(0),
         {"OnPedWasted ped null 0 0 Ann"}},
        {"wasted, from Bob", m_pBob, 107, CRecordBytes().I32(ped).I32(-1).U8(0).U8(0), {}},
        {"wasted, cut short", m_pAnn, 107, CRecordBytes().I32(ped).I32(-1).U8(0), {}},
        // The ped need not be the sender's.
        {"pickup collected",
         m_pAnn,
         132,
         CRecordBytes().I32(pickup).I32(ped),
         {"OnPickupCollected pickup ped"}},
        {"pickup collected by Bob", m_pBob, 132, CRecordBytes().I32(pickup).I32(ped), {}},
        {"pickup collected by a car", m_pAnn, 132, CRecordBytes().I32(pickup).I32(car), {}},
        {"pickup collected by nobody", m_pAnn, 132, CRecordBytes().I32(pickup).I32(-1), {}},
        {"a ped collected as a pickup", m_pAnn, 132, CRecordBytes().I32(ped).I32(ped), {}},
        {"enter one way",
         m_pAnn,
         106,
         CRecordBytes().I32(ped).U8(2).I32(car),
         {"OnPedEnterVehicle ped car 1"}},
        {"enter the other way",
         m_pAnn,
         106,
         CRecordBytes().I32(ped).U8(3).I32(car),
         {"OnPedEnterVehicle ped car 0"}},
        {"enter a pickup", m_pAnn, 106, CRecordBytes().I32(ped).U8(2).I32(pickup), {}},
        {"enter nothing", m_pAnn, 106, CRecordBytes().I32(ped).U8(2).I32(-1), {}},
        {"an unknown vehicle action", m_pAnn, 106, CRecordBytes().I32(ped).U8(4).I32(car), {}},
    };
    for (const tCase& test : cases)
    {
        SCOPED_TRACE(test.m_pszName);
        Reset();
        EXPECT_TRUE(Send(test.m_pSender, test.m_Type, test.m_Payload));
        EXPECT_EQ(m_Events, test.m_Events);
        // Neither a death nor a collected pickup is relayed.
        EXPECT_TRUE(test.m_Type == 106 || m_Net.m_Sent.empty());
    }
    EXPECT_TRUE(m_Ped->IsWasted());
}

TEST_F(GameActionsTest, OnlyTheSyncersReportOfADeathMarksThePedWasted)
{
    EXPECT_TRUE(Send(m_pBob, 107, CRecordBytes().I32(m_Ped->GetId()).I32(-1).U8(0).U8(0)));
    EXPECT_FALSE(m_Ped->IsWasted());
    EXPECT_TRUE(Send(m_pAnn, 107, CRecordBytes().I32(m_Ped->GetId()).I32(-1).U8(0).U8(0)));
    EXPECT_TRUE(m_Ped->IsWasted());
}

TEST_F(GameActionsTest, EnteringHandsTheVehicleToThePedsSyncerUnlessPrevented)
{
    std::string enter = CRecordBytes().I32(m_Ped->GetId()).U8(3).I32(m_Car->GetId());
    m_Prevent = "OnPedEnterVehicle";
    EXPECT_TRUE(Send(m_pAnn, 106, enter));
    EXPECT_EQ(m_Events, Lines{"OnPedEnterVehicle ped car 0"});
    EXPECT_EQ(m_Car->GetSyncer(), m_pBob);
    EXPECT_TRUE(m_Net.m_Sent.empty());

    Reset();
    m_Prevent.clear();
    EXPECT_TRUE(Send(m_pAnn, 106, enter));
    EXPECT_EQ(m_Car->GetSyncer(), m_pAnn);
    EXPECT_FALSE(m_Car->HasFlags(NETOBJECT_FORCED_SYNCER));
    // The clients that have the ped, the sender too, get the action as it came.
    EXPECT_EQ(Received(106), (PerClient{{enter}, {enter}, {}}));
    std::string syncer = CRecordBytes().U16(1).I32(m_Car->GetId()).I32(0);
    EXPECT_EQ(Received(13), (PerClient{{syncer}, {syncer}, {syncer}}));
    // The server leaves the ped's seat to its sync.
    EXPECT_EQ(m_Ped->GetVehicleId(), -1);
}

TEST_F(GameActionsTest, ExitingIsToldToTheClientsThatHaveThePedEvenWhenTheVehicleIsGone)
{
    std::string exit = CRecordBytes().I32(m_Ped->GetId()).U8(1);
    // Not in any vehicle: nothing to leave.
    EXPECT_TRUE(Send(m_pAnn, 106, exit));
    EXPECT_TRUE(m_Events.empty());
    EXPECT_TRUE(m_Net.m_Sent.empty());

    m_Ped->SetVehicleEnteringState(m_Car.Get(), 0, VEHICLE_STATE_ENTERING);
    Reset();
    m_Prevent = "OnPedExitVehicle";
    EXPECT_TRUE(Send(m_pAnn, 106, exit));
    EXPECT_EQ(m_Events, Lines{"OnPedExitVehicle ped car"});
    EXPECT_TRUE(m_Net.m_Sent.empty());

    m_Prevent.clear();
    Reset();
    EXPECT_TRUE(Send(m_pAnn, 106, exit));
    EXPECT_EQ(m_Events, Lines{"OnPedExitVehicle ped car"});
    EXPECT_EQ(Received(106), (PerClient{{exit}, {exit}, {}}));

    // The car is destroyed while the ped is still on its way in.
    ASSERT_TRUE(m_Manager.DestroyObject(m_Car.Get(), true, false));
    Reset();
    EXPECT_TRUE(Send(m_pAnn, 106, exit));
    EXPECT_EQ(m_Events, Lines{"OnPedExitVehicle ped null"});
    EXPECT_EQ(Received(106), (PerClient{{exit}, {exit}, {}}));
    // Only the ped's syncer may say it.
    Reset();
    EXPECT_TRUE(Send(m_pBob, 106, exit));
    EXPECT_TRUE(m_Events.empty());
    EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(GameActionsTest, TheVehiclesSyncerSwitchesItsEngineAndRelaySwitch)
{
    struct tStep
    {
        const char* m_pszName;
        CNetMachine* m_pSender;
        uint32_t m_Type;
        uint8_t m_Value;
        bool m_bEngine;
        bool m_bSwitch;
        // What every client that has the car is told, "" for nothing.
        std::string m_Told;
    };
    int32_t car = m_Car->GetId();
    const tStep steps[] = {
        {"engine on", m_pBob, 120, 2, true, false, CRecordBytes().I32(car).U8(1)},
        {"engine on again", m_pBob, 120, 1, true, false, ""},
        {"engine off from Ann", m_pAnn, 120, 0, true, false, ""},
        {"switch on", m_pBob, 121, 5, true, true, CRecordBytes().I32(car).U8(1)},
        {"switch on again", m_pBob, 121, 1, true, true, ""},
        {"switch off from Ann", m_pAnn, 121, 0, true, true, ""},
        {"switch off", m_pBob, 121, 0, true, false, CRecordBytes().I32(car).U8(0)},
        {"engine off", m_pBob, 120, 0, false, false, CRecordBytes().I32(car).U8(0)},
    };
    for (const tStep& step : steps)
    {
        SCOPED_TRACE(step.m_pszName);
        Reset();
        EXPECT_TRUE(Send(step.m_pSender, step.m_Type, CRecordBytes().I32(car).U8(step.m_Value)));
        EXPECT_EQ(m_Car->GetEngine(), step.m_bEngine);
        EXPECT_EQ(m_Car->GetRelaySwitch(), step.m_bSwitch);
        if (step.m_Told.empty())
            EXPECT_TRUE(m_Net.m_Sent.empty());
        else
            EXPECT_EQ(Received(step.m_Type), (PerClient{{step.m_Told}, {step.m_Told}, {step.m_Told}}));
    }
    // A ped is no vehicle, whoever simulates it.
    Reset();
    EXPECT_TRUE(Send(m_pAnn, 120, CRecordBytes().I32(m_Ped->GetId()).U8(1)));
    EXPECT_TRUE(Send(m_pAnn, 121, CRecordBytes().I32(m_Ped->GetId()).U8(1)));
    EXPECT_TRUE(m_Net.m_Sent.empty());
}

TEST_F(GameActionsTest, PedVectorsOutsideTheirRangeAreDropped)
{
    struct tCase
    {
        const char* m_pszName;
        CNetMachine* m_pSender;
        std::string m_Payload;
        // False: dropped, the generic dispatch does not see it either.
        bool m_bKept;
        bool m_bRelayed;
    };
    int32_t ped = m_Ped->GetId();
    const tCase cases[] = {
        {"2.0", m_pAnn, CRecordBytes().U8(1).I32(ped).F32(2.0f), true, true},
        {"just above 0", m_pAnn, CRecordBytes().U8(2).I32(ped).Vec(0, 0, 0).Vec(0, 0, 0).F32(1e-6f), true,
         true},
        {"2.0001", m_pAnn, CRecordBytes().U8(1).I32(ped).F32(2.0001f), false, false},
        {"0", m_pAnn, CRecordBytes().U8(1).I32(ped).F32(0.0f), false, false},
        {"-1", m_pAnn, CRecordBytes().U8(2).I32(ped).Vec(0, 0, 0).Vec(0, 0, 0).F32(-1.0f), false, false},
        {"not a number", m_pAnn, CRecordBytes().U8(1).I32(ped).F32(std::numeric_limits<float>::quiet_NaN()),
         false, false},
        {"an infinity", m_pAnn, CRecordBytes().U8(1).I32(ped).F32(std::numeric_limits<float>::infinity()),
         false, false},
        // The range is the packet's own: who sent it does not matter.
        {"2.0001 from Bob", m_pBob, CRecordBytes().U8(1).I32(ped).F32(2.0001f), false, false},
        {"1.0 from Bob", m_pBob, CRecordBytes().U8(1).I32(ped).F32(1.0f), true, false},
        {"kind 3", m_pAnn, CRecordBytes().U8(3).I32(ped).F32(1.0f), true, false},
        {"kind 0 out of range", m_pAnn, CRecordBytes().U8(0).I32(ped).F32(5.0f), true, false},
        {"cut before the value", m_pAnn, CRecordBytes().U8(1).I32(ped), true, false},
        {"kind 2 without its vectors", m_pAnn, CRecordBytes().U8(2).I32(ped).F32(1.0f), true, false},
    };
    for (const tCase& test : cases)
    {
        SCOPED_TRACE(test.m_pszName);
        Reset();
        EXPECT_EQ(Send(test.m_pSender, 147, test.m_Payload), test.m_bKept);
        PerClient relayed = {{}, {}, {}};
        if (test.m_bRelayed)
            relayed = {{}, {test.m_Payload}, {test.m_Payload}};
        EXPECT_EQ(Received(147), relayed);
    }
}

TEST_F(GameActionsTest, OtherPacketTypesAreLeftAlone)
{
    for (uint32_t type : {4u, 6u, 101u, 111u, 116u, 122u, 127u, 149u})
    {
        EXPECT_TRUE(Send(m_pAnn, type, CRecordBytes().I32(m_Ped->GetId()).U8(1).I32(m_Car->GetId())));
        EXPECT_TRUE(m_Events.empty()) << type;
        EXPECT_TRUE(m_Net.m_Sent.empty()) << type;
    }
}

TEST_F(GameActionsTest, NothingIsAdoptedWhileTheSettingIsOff)
{
    ASSERT_FALSE(m_Manager.GetPeer2PeerSystem().IsEnabled());
    size_t count = m_Manager.GetObjectCount();
    for (auto [packet, type] : {std::make_pair(111u, ELEMENT_VEHICLE), std::make_pair(116u, ELEMENT_PED)})
    {
        Strong<CNetObject> made = Make<CNetObject>(type);
        made->SetPosition(CVector3D(5000, 0, 0));
        Adopt(m_pAnn, packet, ClientElement(made.Get()));
        EXPECT_EQ(m_Manager.GetObjectCount(), count) << packet;
        EXPECT_TRUE(m_Net.m_Sent.empty()) << packet;
    }
}

// The adoption of the elements clients make, with the setting that allows it switched on.
class AdoptionTest : public GameActionsTest
{
protected:
    static void SetUpTestSuite()
    {
        s_pContext = new Context();
        MountEmbeddedArchive(*s_pContext->GetFileSystem());
    }
    static void TearDownTestSuite()
    {
        delete s_pContext;
        s_pContext = nullptr;
    }

    void SetUp() override
    {
        std::string document = "<server><synclocalentities>true</synclocalentities></server>";
        Strong<CMemoryStream> stream(new CMemoryStream(document.data(), document.size()));
        CElementChunk* root = CElementChunk::Load(stream.Get());
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(m_Server.ParseConfig(CServerConfiguration(root)));
        ASSERT_TRUE(m_Manager.GetPeer2PeerSystem().IsEnabled());
    }

    static Context* s_pContext;
};

Context* AdoptionTest::s_pContext = nullptr;

struct tAdoptionCase
{
    const char* m_pszName;
    uint32_t m_Packet;
    uint8_t m_CreationType;
    // How far from the ped the element stands.
    float m_Distance;
    bool m_bAdopted;
};

TEST_F(AdoptionTest, ClientElementsAreAdoptedUnlessAVehicleTheGamePlacedStandsTooClose)
{
    const tAdoptionCase cases[] = {
        {"a parked car 9.9 from the ped", 111, 3, 9.9f, false},
        {"a traffic car 9.9 from the ped", 111, 1, 9.9f, false},
        {"a car of creation type 2 9.9 from the ped", 111, 2, 9.9f, true},
        {"a parked car 10 from the ped", 111, 3, 10.0f, true},
        // Peds have no such rule.
        {"a ped 1 from the ped", 116, 3, 1.0f, true},
    };
    for (const tAdoptionCase& test : cases)
    {
        SCOPED_TRACE(test.m_pszName);
        Reset();
        uint32_t type = test.m_Packet == 111 ? ELEMENT_VEHICLE : ELEMENT_PED;
        Strong<CServerEntity> made = Make<CServerEntity>(type);
        made->SetCreationType(test.m_CreationType);
        made->SetPosition(CVector3D(100 + test.m_Distance, 0, 10));
        made->SetInterior(4);
        // The client's data names Bob as its syncer; the maker simulates it all the same.
        made->SetSyncer(m_pBob, false);
        size_t count = m_Manager.GetObjectCount();
        Adopt(m_pAnn, test.m_Packet, ClientElement(made.Get()));

        std::vector<std::string> answers = m_Net.Payloads(112, PeerOf(0));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(m_Net.Payloads(112, PeerOf(1)).empty());
        int32_t id = -1;
        memcpy(&id, answers[0].data() + answers[0].size() - 4, sizeof(id));
        EXPECT_EQ(answers[0], CRecordBytes()
                                  .I32(static_cast<int32_t>(type))
                                  .I32(REFERENCE)
                                  .U32(0x05060708)
                                  .U32(0x01020304)
                                  .I32(id)
                                  .Get());
        if (!test.m_bAdopted)
        {
            EXPECT_EQ(id, -1);
            EXPECT_EQ(m_Manager.GetObjectCount(), count);
            continue;
        }
        auto* element = static_cast<CServerEntity*>(m_Manager.GetObjectFromId(id));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(m_Manager.GetObjectCount(), count + 1);
        EXPECT_EQ(element->GetType(), type);
        EXPECT_EQ(element->GetClientReference(), REFERENCE);
        EXPECT_EQ(element->GetCreationType(), test.m_CreationType);
        EXPECT_EQ(element->GetInterior(), 4);
        CVector3D position;
        element->GetPosition(position);
        EXPECT_EQ(position.x, 100 + test.m_Distance);
        EXPECT_EQ(element->GetSyncer(), m_pAnn);
        EXPECT_TRUE(element->HasFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT));
        EXPECT_TRUE(element->IsCreatedFor(m_pAnn));
        EXPECT_FALSE(element->IsCreatedFor(m_pBob));
        EXPECT_EQ(element->GetResource(), nullptr);
        // Nothing of it went to anyone but its maker.
        for (const CRecordingNetSystem::tSent& sent : m_Net.m_Sent)
            EXPECT_EQ(sent.m_pPeer, PeerOf(0)) << sent.m_Type;
        ASSERT_TRUE(m_Manager.DestroyObject(element, true, false));
    }
}

TEST_F(AdoptionTest, GarbageDataAdoptsNothingAndSendsNothing)
{
    // The generic front with a name, then the entity's fields cut short.
    std::string named = CRecordBytes().I32(0).I32(-1).I32(0).Str("ghost").U16(0).I32(90).Get();
    std::string header = CRecordBytes().I32(REFERENCE).U32(1).U32(0);
    size_t count = m_Manager.GetObjectCount();
    for (auto [packet, type] : {std::make_pair(111u, ELEMENT_VEHICLE), std::make_pair(116u, ELEMENT_PED)})
    {
        Strong<CNetObject> made = Make<CNetObject>(type);
        std::string element = CreateData(made.Get()) + SyncData(made.Get());
        const std::pair<const char*, std::string> cases[] = {
            {"no token", CRecordBytes().I32(REFERENCE).U32(1)},
            {"no element", header},
            {"a named element cut short", header + named},
            {"the sync data cut short", header + element.substr(0, element.size() - 3)},
            {"the create data alone", header + CreateData(made.Get())},
        };
        for (const auto& [name, payload] : cases)
        {
            SCOPED_TRACE(std::string(name) + " as " + std::to_string(packet));
            Reset();
            Adopt(m_pAnn, packet, payload);
            EXPECT_EQ(m_Manager.GetObjectCount(), count);
            EXPECT_TRUE(m_Net.m_Sent.empty());
            // The name the refused element read is not left behind.
            EXPECT_EQ(m_Manager.GetObjectFromName("ghost"), nullptr);
        }
        // The whole element is adopted.
        Reset();
        Adopt(m_pAnn, packet, header + element);
        EXPECT_EQ(m_Manager.GetObjectCount(), count + 1);
        count = m_Manager.GetObjectCount();
    }
}
} // namespace
