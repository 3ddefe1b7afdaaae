// The replication rules: ids, names, parents, which client has which object, who simulates it, and
// the create, delete and sync packets each client gets, with a transport that records what is sent.
#include <Multiplayer/CArgumentNetObject.h>
#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/CNetObjectMgr.h>
#include <Multiplayer/GamePackets.h>

#include <Engine/CArgumentString.h>
#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Network/CNetSystem.h>
#include <Network/Packet.h>
#include <Scripting/CEvent.h>
#include <Scripting/CEventHandler.h>
#include <Scripting/CEventHandlers.h>
#include <Scripting/CEventType.h>
#include <Scripting/CResourceMgr.h>

#include <Callbacks.h>
#include <PacketBytes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using namespace Zenthic3D;

namespace
{
struct tSent
{
    // Null for a packet to everyone.
    void* m_pPeer;
    uint32_t m_Type;
    std::string m_Payload;
    uint8_t m_Channel;
    ePacketPriority m_Priority;
    ePacketFlags m_Flags;
};

class CRecordingNetSystem : public CNetSystem
{
public:
    bool Connect(const char*, uint16_t) override { return false; }
    void Disconnect(void*, uint32_t) override {}
    void Update() override {}
    bool SendPacket(void* peer, Packet* packet, ePacketPriority priority, ePacketFlags flags,
                    uint8_t channel) override
    {
        Record(peer, packet, priority, flags, channel);
        return true;
    }
    bool SendHostPacket(Packet*, ePacketPriority, ePacketFlags, uint8_t) override { return false; }
    bool SendEveryonePacket(Packet* packet, ePacketPriority priority, ePacketFlags flags,
                            uint8_t channel) override
    {
        Record(nullptr, packet, priority, flags, channel);
        return true;
    }
    bool GetIPAddress(void*, CIPAddress&) override { return false; }
    uint32_t GetLastPing(void*) override { return 0; }

    std::vector<tSent> m_Sent;

private:
    void Record(void* peer, Packet* packet, ePacketPriority priority, ePacketFlags flags, uint8_t channel)
    {
        const auto* bytes = reinterpret_cast<const char*>(packet->GetData());
        uint32_t type;
        memcpy(&type, bytes + 4, sizeof(type));
        m_Sent.push_back({peer, type, std::string(bytes + 8, static_cast<size_t>(packet->GetLength()) - 8),
                          channel, priority, flags});
    }
};

// An object with a place and one float of sync data, streamed by distance like the world's things.
class CTestElement : public CNetObject
{
public:
    explicit CTestElement(CNetObjectMgr* manager, uint32_t type = 2) : CNetObject(manager)
    {
        SetType(type);
        SetFlags(NETOBJECT_DISTANCE_STREAMING, true);
    }

    bool SetPosition(const CVector3D& position) override
    {
        m_Position = position;
        return true;
    }
    bool GetPosition(CVector3D& position) override
    {
        position = m_Position;
        return true;
    }
    bool WriteSyncPacket(Stream* stream) override
    {
        return CNetObject::WriteSyncPacket(stream) && CBinaryWriter(stream).WriteSingle(m_Value);
    }
    bool ReadSyncPacket(Stream* stream) override
    {
        return CNetObject::ReadSyncPacket(stream) && CBinaryReader(stream).ReadSingle(m_Value);
    }

    CVector3D m_Position;
    float m_Value = 0.0f;
};

std::vector<int32_t> IdsOf(const std::string& payload)
{
    tElementsDeleted record;
    Strong<CMemoryStream> stream(new CMemoryStream(payload.data(), payload.size()));
    EXPECT_TRUE(record.Read(stream.Get()));
    return record.m_Ids;
}

template <class TRecord> TRecord ReadAs(const std::string& payload)
{
    TRecord record;
    Strong<CMemoryStream> stream(new CMemoryStream(payload.data(), payload.size()));
    EXPECT_TRUE(record.Read(stream.Get()));
    return record;
}

class ReplicationTest : public ::testing::Test
{
protected:
    ReplicationTest()
    {
        m_Machines.SetNetSystem(&m_Transport);
        m_pManager = std::make_unique<CNetObjectMgr>(m_Resources, &m_Machines);
    }
    ~ReplicationTest() override
    {
        m_pManager.reset();
        for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
            m_Machines.Set(index, nullptr);
    }

    CNetMachine* AddClient(int32_t index)
    {
        Strong<CNetMachine> machine(new CNetMachine(&m_Machines));
        machine->m_Index = index;
        machine->m_pPeer = PeerOf(index);
        machine->m_bJoined = true;
        machine->m_Name = "client" + std::to_string(index);
        m_Machines.Set(static_cast<size_t>(index), machine.Get());
        return machine.Get();
    }

    static void* PeerOf(int32_t index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1)); }

    // A registered object at the position, with the default flags unless told.
    CTestElement* AddElement(const CVector3D& position, uint16_t addFlags = 0, uint16_t removeFlags = 0)
    {
        Strong<CTestElement> element(new CTestElement(m_pManager.get()));
        element->SetPosition(position);
        element->m_StreamInDistance = 100.0f;
        element->m_StreamOutDistance = 200.0f;
        element->SetFlags(addFlags, true);
        element->SetFlags(removeFlags, false);
        EXPECT_TRUE(m_pManager->RegisterNetObject(element.Get()));
        return element.Get();
    }

    // Gives the client a player element at the position (registered, so it has a dimension).
    CTestElement* PlacePlayer(CNetMachine* client, const CVector3D& position)
    {
        CTestElement* player = AddElement(position, 0, NETOBJECT_DISTANCE_STREAMING);
        client->SetPlayer(player);
        return player;
    }

    void Pass(CNetMachine* client)
    {
        m_pManager->CreateObjectsAsNeeded(client, 0);
        m_pManager->DeleteFarAwayStuff(client);
    }

    // The packets of a type sent to one peer (or to everyone with null), from the recording.
    std::vector<tSent> SentTo(void* peer, uint32_t type) const
    {
        std::vector<tSent> found;
        for (const tSent& sent : m_Transport.m_Sent)
        {
            if (sent.m_pPeer == peer && sent.m_Type == type)
                found.push_back(sent);
        }
        return found;
    }

    CResourceMgr m_Resources;
    CRecordingNetSystem m_Transport;
    CNetMachines m_Machines;
    std::unique_ptr<CNetObjectMgr> m_pManager;
};

TEST_F(ReplicationTest, IdsCountUpFromOneAndStartAgainOnceEveryObjectIsGone)
{
    CTestElement* first = AddElement({});
    CTestElement* second = AddElement({});
    EXPECT_EQ(first->GetId(), 1);
    EXPECT_EQ(second->GetId(), 2);
    EXPECT_EQ(second->GetSlot(), 1u);
    EXPECT_TRUE(m_pManager->DestroyObject(first, true, false));
    EXPECT_EQ(AddElement({})->GetSlot(), 0u) << "the lowest free slot is taken";
    m_pManager->DestroyObject(m_pManager->GetObjectInSlot(0), true, false);
    m_pManager->DestroyObject(second, true, false);
    EXPECT_EQ(m_pManager->GetObjectCount(), 0u);
    EXPECT_EQ(AddElement({})->GetId(), 1) << "an empty id map restarts the counter";
}

TEST_F(ReplicationTest, TheIdCounterWrapsAndProbesPastTheTopWhenItIsTaken)
{
    AddElement({}); // 1 stays
    int32_t id = 0;
    // Walks the counter to the top while only id 1 stays taken.
    while (id < CNetObjectMgr::MAX_ALLOCATED_ID)
    {
        CTestElement* passing = AddElement({});
        id = passing->GetId();
        if (id != CNetObjectMgr::MAX_ALLOCATED_ID)
            m_pManager->DestroyObject(passing, true, false);
    }
    EXPECT_EQ(AddElement({})->GetId(), 2) << "past the top the counter starts at 1 and skips taken ids";
    // Around once more, up to the taken top id.
    do
    {
        CTestElement* passing = AddElement({});
        id = passing->GetId();
        m_pManager->DestroyObject(passing, true, false);
    } while (id < CNetObjectMgr::MAX_ALLOCATED_ID - 1);
    EXPECT_EQ(AddElement({})->GetId(), CNetObjectMgr::MAX_ALLOCATED_ID + 1);
    EXPECT_EQ(AddElement({})->GetId(), 3);
}

TEST_F(ReplicationTest, TheTableHoldsSixteenThousandObjectsAndRefusesTheNext)
{
    for (size_t count = 0; count < CNetObjectMgr::MAX_OBJECTS; ++count)
        AddElement({});
    Strong<CTestElement> extra(new CTestElement(m_pManager.get()));
    EXPECT_FALSE(m_pManager->RegisterNetObject(extra.Get()));
    EXPECT_EQ(extra->GetId(), CNetObject::INVALID_NETWORK_ID);
    EXPECT_FALSE(extra->IsRegistered());
}

TEST_F(ReplicationTest, NamesBelongToTheObjectNamedLast)
{
    CTestElement* first = AddElement({});
    CTestElement* second = AddElement({});
    first->SetName("car");
    second->SetName("car");
    EXPECT_EQ(m_pManager->GetObjectFromName("car"), second);
    first->SetName(nullptr);
    EXPECT_EQ(m_pManager->GetObjectFromName("car"), second) << "renaming the old holder keeps the entry";
    m_pManager->DestroyObject(second, true, false);
    EXPECT_EQ(m_pManager->GetObjectFromName("car"), nullptr);
    EXPECT_EQ(m_pManager->GetObjectFromId(-5), nullptr);
}

TEST_F(ReplicationTest, ParentsHoldEightChildrenAndNoCycles)
{
    CTestElement* parent = AddElement({});
    for (int child = 0; child < 8; ++child)
        EXPECT_TRUE(AddElement({})->SetParent(parent));
    CTestElement* ninth = AddElement({});
    EXPECT_FALSE(ninth->SetParent(parent));
    EXPECT_EQ(ninth->GetParent(), nullptr);
    EXPECT_EQ(parent->GetChildCount(), 8u);
    EXPECT_FALSE(parent->SetParent(parent->GetChild(0))) << "an object cannot hang below its own child";
    // Destroying the parent destroys its children.
    CTestElement* child = static_cast<CTestElement*>(parent->GetChild(3));
    Strong<CTestElement> held = Strong<CTestElement>::Retain(child);
    m_pManager->DestroyObject(parent, true, false);
    EXPECT_FALSE(child->IsRegistered());
    EXPECT_EQ(m_pManager->GetObjectCount(), 1u) << "only the ninth is left";
}

TEST_F(ReplicationTest, TheFirstClientBecomesSyncerAndTheSecondIsToldSo)
{
    CNetMachine* ann = AddClient(0);
    CNetMachine* bob = AddClient(1);
    PlacePlayer(ann, {0, 0, 0});
    PlacePlayer(bob, {10, 0, 0});
    CTestElement* car = AddElement({5, 0, 0});
    Pass(ann);
    Pass(bob);
    EXPECT_EQ(car->GetSyncer(), ann);
    std::vector<tSent> created = SentTo(PeerOf(1), GAME_PACKET_ELEMENTS_CREATED);
    ASSERT_EQ(created.size(), 1u) << "one create batch per pass";
    auto records = ReadAs<tCreateRecords>(created[0].m_Payload);
    const tElementRecord* carRecord = nullptr;
    for (const tElementRecord& record : records.m_Records)
        carRecord = record.m_NetworkId == car->GetId() ? &record : carRecord;
    ASSERT_NE(carRecord, nullptr);
    EXPECT_EQ(carRecord->m_Type, 2u);
    // The create data: syncer, parent, dimension, name, data, then the sync float.
    EXPECT_EQ(carRecord->m_Data, CPacketBytes(0).I32(0).I32(-1).I32(0).Str("").U16(0).F32(0).Payload());
    EXPECT_TRUE(car->IsCreatedFor(bob));
}

TEST_F(ReplicationTest, DistanceStreamingUsesStrictLimits)
{
    CNetMachine* ann = AddClient(0);
    PlacePlayer(ann, {0, 0, 0});
    CTestElement* atIn = AddElement({100, 0, 0});
    CTestElement* inside = AddElement({99.5f, 0, 0});
    Pass(ann);
    EXPECT_FALSE(atIn->IsCreatedFor(ann)) << "exactly at the stream-in distance stays out";
    EXPECT_TRUE(inside->IsCreatedFor(ann));
    inside->SetPosition({200, 0, 0});
    Pass(ann);
    EXPECT_TRUE(inside->IsCreatedFor(ann)) << "exactly at the stream-out distance stays in";
    inside->SetPosition({200.5f, 0, 0});
    Pass(ann);
    EXPECT_FALSE(inside->IsCreatedFor(ann));
    EXPECT_EQ(inside->GetSyncer(), nullptr) << "streaming out of its syncer frees the object";
    std::vector<tSent> deleted = SentTo(PeerOf(0), GAME_PACKET_ELEMENTS_DELETED);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(IdsOf(deleted[0].m_Payload), std::vector<int32_t>{inside->GetId()});
}

TEST_F(ReplicationTest, AClientWithoutAPlayerIsInDimensionMinusOne)
{
    CNetMachine* ann = AddClient(0);
    CTestElement* everywhere = AddElement({}, NETOBJECT_ON_ALL_DIMENSIONS, NETOBJECT_DISTANCE_STREAMING);
    CTestElement* minusOne = AddElement({}, 0, NETOBJECT_DISTANCE_STREAMING);
    minusOne->SetDimension(-1);
    CTestElement* zero = AddElement({}, 0, NETOBJECT_DISTANCE_STREAMING);
    CTestElement* distant = AddElement({}, NETOBJECT_ON_ALL_DIMENSIONS);
    Pass(ann);
    EXPECT_TRUE(everywhere->IsCreatedFor(ann));
    EXPECT_TRUE(minusOne->IsCreatedFor(ann));
    EXPECT_FALSE(zero->IsCreatedFor(ann));
    EXPECT_FALSE(distant->IsCreatedFor(ann)) << "no distance without a player";
}

TEST_F(ReplicationTest, ExistenceRulesRemoveObjectsAtTheNextPass)
{
    CNetMachine* ann = AddClient(0);
    PlacePlayer(ann, {});
    CTestElement* car = AddElement({1, 0, 0});
    CTestElement* hidden = AddElement({1, 0, 0});
    hidden->SetExistsFor(ann, false);
    Pass(ann);
    EXPECT_TRUE(car->IsCreatedFor(ann));
    EXPECT_FALSE(hidden->IsCreatedFor(ann));
    car->SetFlags(NETOBJECT_DEFAULT_EXISTENCE, false);
    EXPECT_TRUE(car->ExistsFor(ann));
    Pass(ann);
    EXPECT_FALSE(car->IsCreatedFor(ann));
}

TEST_F(ReplicationTest, HandlersMayKeepObjectsOffOrOnAClient)
{
    CNetMachine* ann = AddClient(0);
    PlacePlayer(ann, {});
    CTestElement* car = AddElement({1, 0, 0});
    CEventHandlers& events = m_Resources.GetEventHandlers();
    bool preventIn = true;
    events.GetEventType("OnElementStreamIn")
        ->AddHandler(new CCallbackEventHandler(
            [&](CEvent* event, const CArgumentArray& arguments)
            {
                EXPECT_EQ(arguments.GetAt(1)->ToObject(), ann);
                if (preventIn)
                    CCallbackEventHandler::Prevent(event);
            }));
    Pass(ann);
    EXPECT_FALSE(car->IsCreatedFor(ann));
    preventIn = false;
    Pass(ann);
    ASSERT_TRUE(car->IsCreatedFor(ann));
    events.GetEventType("OnElementStreamOut")
        ->AddHandler(new CCallbackEventHandler([](CEvent* event, const CArgumentArray&)
                                               { CCallbackEventHandler::Prevent(event); }));
    car->SetPosition({1000, 0, 0});
    Pass(ann);
    EXPECT_TRUE(car->IsCreatedFor(ann)) << "a prevented stream-out keeps the object";
}

TEST_F(ReplicationTest, ATransientObjectGoesWithItsLastClientInOneBroadcast)
{
    CNetMachine* ann = AddClient(0);
    PlacePlayer(ann, {});
    CTestElement* wreck = AddElement({1, 0, 0}, NETOBJECT_TRANSIENT);
    Strong<CTestElement> held = Strong<CTestElement>::Retain(wreck);
    int32_t id = wreck->GetId();
    Pass(ann);
    ASSERT_TRUE(wreck->IsCreatedFor(ann));
    m_Transport.m_Sent.clear();
    wreck->SetPosition({1000, 0, 0});
    Pass(ann);
    EXPECT_FALSE(wreck->IsRegistered());
    ASSERT_EQ(SentTo(nullptr, GAME_PACKET_ELEMENTS_DELETED).size(), 1u);
    EXPECT_EQ(IdsOf(SentTo(nullptr, GAME_PACKET_ELEMENTS_DELETED)[0].m_Payload), std::vector<int32_t>{id});
    EXPECT_TRUE(SentTo(PeerOf(0), GAME_PACKET_ELEMENTS_DELETED).empty()) << "not deleted twice";
}

TEST_F(ReplicationTest, ASyncBurstIsOnePacketOnChannelOneWithoutTheClientsOwnObjects)
{
    CNetMachine* ann = AddClient(0);
    CNetMachine* bob = AddClient(1);
    PlacePlayer(ann, {});
    PlacePlayer(bob, {});
    CTestElement* annCar = AddElement({1, 0, 0});
    annCar->SetSyncer(ann, true);
    CTestElement* bobCar = AddElement({1, 0, 0});
    bobCar->SetSyncer(bob, true);
    bobCar->m_Value = 2.5f;
    Pass(ann);
    Pass(bob);
    m_Transport.m_Sent.clear();
    m_pManager->SendSync(ann, PRIORITY_MEDIUM, PACKET_UNSEQUENCED);
    std::vector<tSent> bursts = SentTo(PeerOf(0), GAME_PACKET_SYNC);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].m_Channel, 1);
    EXPECT_EQ(bursts[0].m_Priority, PRIORITY_MEDIUM);
    EXPECT_EQ(bursts[0].m_Flags, PACKET_UNSEQUENCED);
    // Each record is its length, the identifier and the element's sync data; the players have no syncer.
    EXPECT_EQ(bursts[0].m_Payload,
              CPacketBytes(0).U16(1).U16(12).U32(2).I32(bobCar->GetId()).F32(2.5f).Payload());
}

TEST_F(ReplicationTest, OnlyTheSyncerMovesAnObjectAndLyingLengthsAreRealigned)
{
    CNetMachine* ann = AddClient(0);
    CNetMachine* bob = AddClient(1);
    CTestElement* first = AddElement({});
    CTestElement* second = AddElement({});
    first->SetSyncer(ann, false);
    second->SetSyncer(ann, false);
    // The first record claims 6 bytes of sync data but the element reads 4: the next record still lands.
    std::string packet = CPacketBytes(0)
                             .U16(3)
                             .U16(14)
                             .U32(2)
                             .I32(first->GetId())
                             .F32(1.5f)
                             .U16(0xBEEF)
                             .U16(8)
                             .U32(2)
                             .I32(-4)
                             .U16(12)
                             .U32(2)
                             .I32(second->GetId())
                             .F32(7.0f)
                             .Payload();
    Strong<CMemoryStream> fromBob(new CMemoryStream(packet.data(), packet.size()));
    m_pManager->ReceiveSync(bob, fromBob.Get());
    EXPECT_EQ(first->m_Value, 0.0f) << "a client that does not simulate the object is not heard";
    Strong<CMemoryStream> fromAnn(new CMemoryStream(packet.data(), packet.size()));
    m_pManager->ReceiveSync(ann, fromAnn.Get());
    EXPECT_EQ(first->m_Value, 1.5f);
    EXPECT_EQ(second->m_Value, 7.0f);
    // A record shorter than its identifier ends the packet.
    std::string broken = CPacketBytes(0).U16(2).U16(7).U32(2).I32(first->GetId()).Payload();
    Strong<CMemoryStream> brokenStream(new CMemoryStream(broken.data(), broken.size()));
    m_pManager->ReceiveSync(ann, brokenStream.Get());
    EXPECT_EQ(first->m_Value, 1.5f);
}

TEST_F(ReplicationTest, ClaimsAndDeletionReportsFollowTheSyncerRules)
{
    CNetMachine* ann = AddClient(0);
    CNetMachine* bob = AddClient(1);
    CTestElement* free = AddElement({});
    CTestElement* forced = AddElement({});
    forced->SetSyncer(ann, true);
    for (int32_t id : {free->GetId(), forced->GetId(), -3, 999})
    {
        std::string claim = CPacketBytes(0).I32(id).Payload();
        Strong<CMemoryStream> stream(new CMemoryStream(claim.data(), claim.size()));
        m_pManager->ReceiveSyncerClaim(bob, stream.Get());
    }
    EXPECT_EQ(free->GetSyncer(), bob);
    EXPECT_EQ(forced->GetSyncer(), ann) << "a forced syncer is not claimed away";

    // Bob deletes a transient object nobody else has, and his own always-existing one, which ends the report.
    CTestElement* transient = AddElement({}, NETOBJECT_TRANSIENT);
    CTestElement* own = AddElement({}, NETOBJECT_ALWAYS_EXIST_FOR_SYNCER);
    CTestElement* after = AddElement({}, NETOBJECT_TRANSIENT);
    own->SetSyncer(bob, false);
    for (CTestElement* element : {transient, own, after})
        element->SetCreatedFor(bob, true);
    Strong<CTestElement> held[] = {Strong<CTestElement>::Retain(transient), Strong<CTestElement>::Retain(own),
                                   Strong<CTestElement>::Retain(after)};
    std::string report = CPacketBytes(0)
                             .U16(4)
                             .I32(-1)
                             .I32(transient->GetId())
                             .I32(own->GetId())
                             .I32(after->GetId())
                             .Payload();
    Strong<CMemoryStream> stream(new CMemoryStream(report.data(), report.size()));
    m_pManager->ReceiveDeleted(bob, stream.Get());
    EXPECT_FALSE(transient->IsRegistered());
    EXPECT_FALSE(own->IsRegistered());
    EXPECT_TRUE(after->IsRegistered()) << "ids after the syncer's own object are not processed";
    EXPECT_TRUE(after->IsCreatedFor(bob));
}

TEST_F(ReplicationTest, ALeavingClientLetsGoOfEverythingAndLosesItsPlayer)
{
    CNetMachine* ann = AddClient(0);
    CTestElement* player = PlacePlayer(ann, {});
    Strong<CTestElement> heldPlayer = Strong<CTestElement>::Retain(player);
    CTestElement* car = AddElement({1, 0, 0});
    CTestElement* wreck = AddElement({1, 0, 0}, NETOBJECT_TRANSIENT);
    Strong<CTestElement> heldWreck = Strong<CTestElement>::Retain(wreck);
    car->SetExistsFor(ann, false);
    car->SetExistsFor(ann, true);
    Pass(ann);
    ASSERT_EQ(wreck->GetSyncer(), ann);
    m_pManager->OnMachineLeft(ann);
    EXPECT_EQ(car->GetSyncer(), nullptr);
    EXPECT_FALSE(car->IsCreatedFor(ann));
    EXPECT_FALSE(wreck->IsRegistered());
    EXPECT_FALSE(player->IsRegistered());
    EXPECT_EQ(ann->GetPlayer(), nullptr);
}

TEST_F(ReplicationTest, DataTravelsToTheClientsThatHaveTheObject)
{
    CNetMachine* ann = AddClient(0);
    CNetMachine* bob = AddClient(1);
    PlacePlayer(ann, {});
    CTestElement* car = AddElement({1, 0, 0});
    Pass(ann);
    m_Transport.m_Sent.clear();
    Strong<CArgument> value(new CArgumentNetObject(m_pManager.get(), ann->GetPlayer()));
    EXPECT_TRUE(car->SetData("driver", value.Get(), true));
    EXPECT_TRUE(car->RemoveData("missing") == false);
    car->ClearData();
    std::vector<tSent> data = SentTo(PeerOf(0), GAME_PACKET_ELEMENT_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].m_Payload, CPacketBytes(0)
                                     .U16(1)
                                     .I32(car->GetId())
                                     .U16(1)
                                     .Str("driver")
                                     .U8(ARGUMENT_NETOBJECT)
                                     .I32(ann->GetPlayer()->GetId())
                                     .Payload());
    EXPECT_EQ(SentTo(PeerOf(0), GAME_PACKET_ELEMENT_DATA_CLEARED).size(), 1u);
    EXPECT_TRUE(SentTo(PeerOf(1), GAME_PACKET_ELEMENT_DATA).empty()) << "bob does not have the car";
    (void)bob;
}

TEST_F(ReplicationTest, ElementReferencesReadThroughTheIdMapAndNeverReachAReusedId)
{
    CTestElement* car = AddElement({});
    Strong<CTestElement> held = Strong<CTestElement>::Retain(car);
    std::string bytes = CPacketBytes(0)
                            .U8(2)
                            .U8(ARGUMENT_NETOBJECT)
                            .I32(car->GetId())
                            .U8(ARGUMENT_NETOBJECT)
                            .I32(77)
                            .Payload();
    Strong<CArgumentArray> arguments(new CArgumentArray());
    arguments->SetNetObjectMgr(m_pManager.get());
    Strong<CMemoryStream> stream(new CMemoryStream(bytes.data(), bytes.size()));
    ASSERT_TRUE(arguments->Read(stream.Get()));
    EXPECT_EQ(arguments->GetAt(0)->ToObject(), car);
    EXPECT_EQ(arguments->GetAt(1)->ToObject(), nullptr) << "an unknown id is a null reference";

    Strong<CArgument> reference(car->CreateArgument());
    m_pManager->DestroyObject(car, true, false);
    CTestElement* successor = AddElement({});
    ASSERT_EQ(successor->GetId(), 1) << "the id is taken over";
    EXPECT_EQ(reference->ToObject(), car);
    Strong<CUnlimitedStream> written(new CUnlimitedStream());
    ASSERT_TRUE(reference->Write(written.Get()));
    int32_t id;
    memcpy(&id, written->GetData(), sizeof(id));
    EXPECT_EQ(id, -1) << "a destroyed element does not travel as the id its successor has";
}

TEST_F(ReplicationTest, DestroyingFromTheDestroyHandlerIsSafe)
{
    CTestElement* car = AddElement({});
    CTestElement* trailer = AddElement({});
    CEventHandlers& events = m_Resources.GetEventHandlers();
    int calls = 0;
    events.GetEventType("OnElementDestroy")
        ->AddHandler(new CCallbackEventHandler(
            [&](CEvent*, const CArgumentArray& arguments)
            {
                ++calls;
                auto* element = static_cast<CNetObject*>(arguments.GetAt(0)->ToObject());
                EXPECT_FALSE(m_pManager->DestroyObject(element, true, false)) << "already being destroyed";
                if (element == car)
                    m_pManager->DestroyObject(trailer, true, false);
            }));
    EXPECT_TRUE(m_pManager->DestroyObject(car, true, false));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m_pManager->GetObjectCount(), 0u);
}
} // namespace

namespace
{
// One world built twice from the same seed: one streams with the grid, the other looks at everything.
struct tWorld
{
    CResourceMgr m_Resources;
    CRecordingNetSystem m_Transport;
    CNetMachines m_Machines;
    std::unique_ptr<CNetObjectMgr> m_pManager;
    std::vector<Strong<CTestElement>> m_Elements;

    explicit tWorld(uint32_t seed)
    {
        m_Machines.SetNetSystem(&m_Transport);
        m_pManager = std::make_unique<CNetObjectMgr>(m_Resources, &m_Machines);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
        std::uniform_int_distribution<int> pick(0, 19);
        for (int index = 0; index < 600; ++index)
        {
            Strong<CTestElement> element(new CTestElement(m_pManager.get()));
            element->SetPosition({coordinate(random), coordinate(random), coordinate(random) / 10});
            element->m_StreamInDistance = 50.0f + static_cast<float>(pick(random)) * 5.0f;
            element->m_StreamOutDistance = element->m_StreamInDistance * 2;
            // Some objects the grid cannot place, or must not leave out.
            switch (pick(random))
            {
            case 0:
                element->SetFlags(NETOBJECT_DISTANCE_STREAMING, false);
                break;
            case 1:
                element->SetFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
                break;
            case 2:
                element->SetPosition({NAN, 0, 0});
                break;
            case 3:
                element->SetPosition({3.0e9f, 0, 0});
                break;
            case 4:
                element->SetDimension(1);
                break;
            default:
                break;
            }
            m_pManager->RegisterNetObject(element.Get());
            m_Elements.push_back(element);
        }
        for (int index = 0; index < 6; ++index)
        {
            Strong<CNetMachine> client(new CNetMachine(&m_Machines));
            client->m_Index = index;
            client->m_pPeer = reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1));
            client->m_bJoined = true;
            m_Machines.Set(static_cast<size_t>(index), client.Get());
            // One client without a player.
            if (index < 5)
                client->SetPlayer(m_Elements[static_cast<size_t>(index * 7)].Get());
        }
    }
    ~tWorld()
    {
        m_pManager.reset();
        for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
            m_Machines.Set(index, nullptr);
    }

    void Pass(bool grid)
    {
        if (grid)
            m_pManager->BeginStreamingPass();
        for (int index = 0; index < 6; ++index)
        {
            CNetMachine* client = m_Machines.Get(static_cast<size_t>(index));
            m_pManager->CreateObjectsAsNeeded(client, 0);
            m_pManager->DeleteFarAwayStuff(client);
        }
        m_pManager->FindSyncers();
    }

    // Moves every other object by a step, as sync would between passes.
    void Move(float step)
    {
        for (size_t index = 0; index < m_Elements.size(); index += 2)
        {
            CVector3D position;
            m_Elements[index]->GetPosition(position);
            m_Elements[index]->SetPosition({position.x + step, position.y - step, position.z});
        }
    }
};
} // namespace

TEST(StreamingGrid, GivesExactlyThePassesOfAFullScanInTheSameOrder)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        tWorld withGrid(seed);
        tWorld scanning(seed);
        for (int round = 0; round < 4; ++round)
        {
            withGrid.Pass(true);
            scanning.Pass(false);
            withGrid.Move(37.0f);
            scanning.Move(37.0f);
        }
        ASSERT_EQ(withGrid.m_Transport.m_Sent.size(), scanning.m_Transport.m_Sent.size()) << "seed " << seed;
        size_t created = 0;
        for (size_t index = 0; index < withGrid.m_Transport.m_Sent.size(); ++index)
        {
            const tSent& left = withGrid.m_Transport.m_Sent[index];
            const tSent& right = scanning.m_Transport.m_Sent[index];
            EXPECT_EQ(left.m_pPeer, right.m_pPeer);
            EXPECT_EQ(left.m_Type, right.m_Type);
            EXPECT_EQ(left.m_Payload, right.m_Payload) << "packet " << index << " of seed " << seed;
            created += left.m_Type == GAME_PACKET_ELEMENTS_CREATED ? 1 : 0;
        }
        EXPECT_GT(created, 10u) << "the worlds stream something";
    }
}

TEST_F(ReplicationTest, TreesStayShallowAndUnsendableRecordsAreNotSent)
{
    // A chain of the deepest allowed length, then one more below and one deep subtree above.
    std::vector<CTestElement*> chain{AddElement({})};
    while (chain.size() < CNetObject::MAX_TREE_DEPTH)
    {
        chain.push_back(AddElement({}));
        ASSERT_TRUE(chain.back()->SetParent(chain[chain.size() - 2])) << chain.size();
    }
    CTestElement* tooDeep = AddElement({});
    EXPECT_FALSE(tooDeep->SetParent(chain.back()));
    EXPECT_EQ(tooDeep->GetParent(), nullptr);
    CTestElement* root = AddElement({});
    EXPECT_FALSE(chain.front()->SetParent(root)) << "the chain below would pass the limit";
    EXPECT_TRUE(chain[1]->SetParent(root)) << "a shorter one fits";

    // Data too large for a record's length: the element never reaches the client, and nothing breaks.
    CNetMachine* ann = AddClient(0);
    PlacePlayer(ann, {});
    CTestElement* heavy = AddElement({1, 0, 0});
    Strong<CArgument> text(new CArgumentString(std::string(70000, 'x').c_str()));
    ASSERT_TRUE(heavy->SetData("blob", text.Get(), true));
    Pass(ann);
    Pass(ann);
    EXPECT_FALSE(heavy->IsCreatedFor(ann));
    EXPECT_TRUE(chain.back()->IsCreatedFor(ann)) << "the rest of the batch still goes";
}
