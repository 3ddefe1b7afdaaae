#include <Multiplayer/CNetObjectMgr.h>

#include <Multiplayer/CArgumentNetObject.h>
#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/GamePackets.h>
#include <Multiplayer/NetObjectScriptFunctions.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Context.h>
#include <Engine/ZenthicAssert.h>
#include <Network/Packet.h>
#include <Scripting/CEventHandlers.h>
#include <Scripting/CEventType.h>
#include <Scripting/CResourceMgr.h>

#include <limits>
#include <vector>

namespace Zenthic3D
{
namespace
{
// Control traffic: channel 0, priority low, reliable.
void SendControl(CNetMachine* machine, Packet* packet)
{
    machine->SendPacket(packet, PRIORITY_LOW, PACKET_RELIABLE, 0);
}

// Joined game clients, the ones that receive elements.
bool IsJoinedClient(const CNetMachine* machine)
{
    return machine && machine->m_bJoined && !machine->m_bConsole;
}

bool TriggerPreventable(CEventType* type, CNetObject* object, CNetMachine* machine)
{
    // Streaming asks for every candidate on every pass: without handlers there is nothing to build.
    if (type->GetHandlerCount() == 0)
        return false;
    CArgumentArray arguments(2);
    arguments.AddObject(object);
    if (machine)
        arguments.AddObject(machine);
    bool prevented = false;
    type->Trigger(arguments, prevented);
    return prevented;
}
} // namespace

CNetObjectMgr::CNetObjectMgr(CResourceMgr& resources, CNetMachines* machines)
    : m_Resources(resources), m_Events(resources.GetEventHandlers()), m_pMachines(machines),
      m_pCreatedBits(new uint64_t[CNetObject::MACHINE_COUNT * WORDS_PER_MACHINE]())
{
    CArgumentNetObject::InstallFactory();
    CEventHandlers& events = m_Events;
    if (m_pMachines)
        m_pMachines->SetNetObjectMgr(this);
    m_pOnStreamIn =
        events.CreateEventType("OnElementStreamIn", "Called when an element is about to stream in", 2, true);
    m_pOnStreamOut = events.CreateEventType("OnElementStreamOut",
                                            "Called when an element is about to stream out", 2, true);
    m_pOnDestroy = events.CreateEventType("OnElementDestroy",
                                          "Called when an element is about to be destroyed", 1, true);
    // Handlers may be bound to the element the event is about.
    for (CEventType* type : {m_pOnStreamIn, m_pOnStreamOut, m_pOnDestroy})
        type->SetSourceIndex(0);
    RegisterNetObjectFunctions(*this, m_pElementClass, m_pFlagsClass);
}

CNetObjectMgr::~CNetObjectMgr()
{
    DestroyAllObjects();
    if (m_pMachines && m_pMachines->GetNetObjectMgr() == this)
        m_pMachines->SetNetObjectMgr(nullptr);
}

void CNetObjectMgr::DestroyAllObjects()
{
    m_pOnStreamIn->RemoveHandlers(nullptr);
    m_pOnStreamOut->RemoveHandlers(nullptr);
    m_pOnDestroy->RemoveHandlers(nullptr);
    for (size_t slot = 0; slot < m_SlotLimit; ++slot)
    {
        if (CNetObject* object = m_pObjects[slot])
            DestroyObject(object, true, false);
    }
    // What refused to go is still let go: the table's references end with the table.
    while (m_SlotLimit > 0)
    {
        if (CNetObject* object = m_pObjects[m_SlotLimit - 1])
        {
            Strong<CNetObject> held = Strong<CNetObject>::Retain(object);
            object->Remove();
            Unregister(object);
        }
        else
            --m_SlotLimit;
    }
}

CNetObject* CNetObjectMgr::Create(int32_t)
{
    return nullptr;
}

CScripting& CNetObjectMgr::GetScripting() const
{
    return m_Resources.GetScripting();
}

bool CNetObjectMgr::LoadMap(const CElementChunk*, CResource*)
{
    return true;
}

void CNetObjectMgr::DestroyResourceElements(CResource* resource)
{
    for (size_t slot = 0; slot < m_SlotLimit; ++slot)
    {
        CNetObject* element = m_pObjects[slot];
        if (element && element->GetResource() == resource)
            DestroyObject(element, true, false);
    }
}

bool CNetObjectMgr::IsServer() const
{
    return m_pMachines && m_pMachines->IsServer();
}

int32_t CNetObjectMgr::AllocateId()
{
    if (m_NextNetworkId < 1 || m_NextNetworkId > MAX_ALLOCATED_ID)
        m_NextNetworkId = 1;
    int32_t candidate = m_NextNetworkId;
    while (m_IdMap.count(candidate))
        candidate = candidate == std::numeric_limits<int32_t>::max() ? 1 : candidate + 1;
    m_NextNetworkId = candidate == std::numeric_limits<int32_t>::max() ? 1 : candidate + 1;
    return candidate;
}

bool CNetObjectMgr::RegisterNetObject(CNetObject* object)
{
    if (object->IsRegistered())
        return true;
    if (m_ObjectCount >= MAX_OBJECTS)
        return false;
    size_t slot = 0;
    while (m_pObjects[slot])
        ++slot;
    m_pObjects[slot] = object;
    object->AddRef();
    ++m_ObjectCount;
    if (slot >= m_SlotLimit)
        m_SlotLimit = slot + 1;
    object->m_Slot = slot;
    object->SetFlags(NETOBJECT_REGISTERED, true);
    if (object->m_NetworkId == CNetObject::INVALID_NETWORK_ID && IsServer())
    {
        object->m_NetworkId = AllocateId();
        m_IdMap[object->m_NetworkId] = object;
    }
    if (object->m_PendingParentId != CNetObject::INVALID_NETWORK_ID)
        ++m_PendingChildCount;
    if (object->m_NetworkId != CNetObject::INVALID_NETWORK_ID)
        ResolveParents(object);
    return true;
}

void CNetObjectMgr::ResolveParents(CNetObject* object)
{
    if (object->m_PendingParentId != CNetObject::INVALID_NETWORK_ID)
    {
        if (CNetObject* parent = GetObjectFromId(object->m_PendingParentId))
            object->SetParent(parent);
    }
    // Only objects that came with a parent id wait for one; most registrations skip the walk.
    for (size_t slot = 0; m_PendingChildCount > 0 && slot < m_SlotLimit; ++slot)
    {
        CNetObject* child = m_pObjects[slot];
        if (child && child != object && child->m_PendingParentId == object->m_NetworkId)
            child->SetParent(object);
    }
}

bool CNetObjectMgr::DestroyObject(CNetObject* object, bool, bool force)
{
    if (object->HasFlags(NETOBJECT_DELETING) || !object->CanBeDeleted())
        return false;
    // Handlers may drop every other reference.
    Strong<CNetObject> held = Strong<CNetObject>::Retain(object);
    object->SetFlags(NETOBJECT_DELETING, true);
    bool prevented = Trigger(m_pOnDestroy, object, nullptr);
    if (object->m_NetworkId != CNetObject::INVALID_NETWORK_ID)
    {
        if (IsServer())
        {
            SendEveryonePacket(NewGamePacket(tElementsDeleted{{object->m_NetworkId}}).Get());
            object->ClearCreatedForAll();
        }
    }
    else if (prevented && !force)
    {
        object->SetFlags(NETOBJECT_DELETING, false);
        return false;
    }
    if (!object->IsRegistered())
        return true;
    for (size_t index = 0; m_pMachines && index < CNetMachines::SLOT_COUNT; ++index)
    {
        CNetMachine* machine = m_pMachines->Get(index);
        if (machine && machine->GetPlayer() == object)
            machine->SetPlayer(nullptr);
    }
    m_Events.RemoveHandlersWithSource(object, nullptr);
    object->m_ElementData.Clear();
    object->Remove();
    Unregister(object);
    if (m_IdMap.empty())
        m_NextNetworkId = 0;
    return true;
}

void CNetObjectMgr::MarkCreated(size_t slot, int32_t machineIndex, bool created)
{
    uint64_t& word = m_pCreatedBits[static_cast<size_t>(machineIndex) * WORDS_PER_MACHINE + slot / 64];
    uint64_t bit = uint64_t{1} << (slot % 64);
    word = created ? (word | bit) : (word & ~bit);
}

void CNetObjectMgr::SetPendingParentId(CNetObject* object, int32_t parentId)
{
    if (object->IsRegistered())
    {
        m_PendingChildCount -= object->m_PendingParentId != CNetObject::INVALID_NETWORK_ID ? 1 : 0;
        m_PendingChildCount += parentId != CNetObject::INVALID_NETWORK_ID ? 1 : 0;
    }
    object->m_PendingParentId = parentId;
}

void CNetObjectMgr::Unregister(CNetObject* object)
{
    if (object->m_PendingParentId != CNetObject::INVALID_NETWORK_ID)
        --m_PendingChildCount;
    if (object->m_NetworkId != CNetObject::INVALID_NETWORK_ID)
        m_IdMap.erase(object->m_NetworkId);
    object->ResetState();
    object->ReleaseWeakReferences();
    m_pObjects[object->m_Slot] = nullptr;
    --m_ObjectCount;
    while (m_SlotLimit > 0 && !m_pObjects[m_SlotLimit - 1])
        --m_SlotLimit;
    object->SetFlags(NETOBJECT_REGISTERED, false);
    object->Release();
}

CNetObject* CNetObjectMgr::GetObjectFromId(int32_t id) const
{
    if (id < 0)
        return nullptr;
    auto found = m_IdMap.find(id);
    return found == m_IdMap.end() ? nullptr : found->second;
}

CNetObject* CNetObjectMgr::GetObjectFromName(const char* name) const
{
    auto found = m_NameMap.find(name);
    return found == m_NameMap.end() ? nullptr : found->second;
}

void CNetObjectMgr::ForgetName(CNetObject* object)
{
    if (!object->m_bHasName)
        return;
    auto found = m_NameMap.find(object->m_Name);
    if (found != m_NameMap.end() && found->second == object)
        m_NameMap.erase(found);
}

void CNetObjectMgr::MapName(CNetObject* object)
{
    m_NameMap[object->m_Name] = object;
}

void CNetObjectMgr::SendEveryonePacket(Packet* packet)
{
    if (IsServer() && packet)
        m_pMachines->Broadcast(packet);
}

void CNetObjectMgr::SendPacketExcluding(Packet* packet, CNetMachine* excluded)
{
    if (!IsServer() || !packet)
        return;
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
    {
        CNetMachine* machine = m_pMachines->Get(index);
        if (machine && machine != excluded && !machine->m_bConsole)
            SendControl(machine, packet);
    }
}

void CNetObjectMgr::SendObjectRelatedPacket(Packet* packet, CNetObject* object)
{
    if (!IsServer() || !packet || object->m_NetworkId == CNetObject::INVALID_NETWORK_ID ||
        object->m_LowestCreatorIndex < 0)
        return;
    for (size_t index = static_cast<size_t>(object->m_LowestCreatorIndex); index < CNetMachines::SLOT_COUNT;
         ++index)
    {
        CNetMachine* machine = m_pMachines->Get(index);
        if (IsJoinedClient(machine) && object->IsCreatedFor(machine))
            SendControl(machine, packet);
    }
}

bool CNetObjectMgr::AppendRecord(CElementBatch& batch, CNetObject* object, bool create)
{
    m_RecordStream.Seek(0, SEEK_ORIGIN_BEGIN);
    bool written = object->WriteIdentifier(&m_RecordStream) &&
                   (!create || object->WriteCreatePacket(&m_RecordStream)) &&
                   object->WriteSyncPacket(&m_RecordStream);
    size_t size = static_cast<size_t>(m_RecordStream.Tell());
    if (written && batch.Add(m_RecordStream.GetData(), size))
        return true;
    // Every pass tries again; the log hears of it once per element.
    if (!object->m_bUnsendableReported)
        GLogMessage(LOG_WARNING, "element %d cannot be sent: its record of %zu bytes does not fit",
                    object->m_NetworkId, size);
    object->m_bUnsendableReported = true;
    return false;
}

void CNetObjectMgr::SendCreatePacket(CNetMachine* machine, CNetObject* object)
{
    if (object->m_NetworkId == CNetObject::INVALID_NETWORK_ID || !m_pMachines)
    {
        ZASSERT(object->m_NetworkId != CNetObject::INVALID_NETWORK_ID && m_pMachines);
        return;
    }
    if (object->IsCreatedFor(machine) || !OnStreamObjectInForClient(object, machine))
        return;
    CElementBatch batch(GAME_PACKET_ELEMENTS_CREATED);
    if (!AppendRecord(batch, object, true))
        return;
    object->SetCreatedFor(machine, true);
    SendControl(machine, batch.Finish().Get());
    if (!object->GetSyncer() && !object->HasFlags(NETOBJECT_FORCED_SYNCER))
        object->SetSyncer(machine, false);
}

CNetObjectMgr::tViewer CNetObjectMgr::GetViewer(CNetMachine* machine) const
{
    tViewer viewer;
    viewer.m_pMachine = machine;
    CNetObject* player = machine->GetPlayer();
    if (!player)
        return viewer;
    viewer.m_Dimension = player->GetEffectiveDimension();
    viewer.m_bHasPosition = player->GetPosition(viewer.m_Position);
    return viewer;
}

bool CNetObjectMgr::IsDimensionMismatch(CNetObject* object, const tViewer& viewer) const
{
    return !object->HasFlags(NETOBJECT_ON_ALL_DIMENSIONS) &&
           viewer.m_Dimension != object->GetEffectiveDimension();
}

bool CNetObjectMgr::GetDistance(CNetObject* object, const tViewer& viewer, float& distance) const
{
    CVector3D position;
    if (!viewer.m_bHasPosition || !object->GetPosition(position))
        return false;
    distance = (position - viewer.m_Position).GetLength();
    return true;
}

bool CNetObjectMgr::MayStreamIn(CNetObject* object, const tViewer& viewer) const
{
    CNetMachine* machine = viewer.m_pMachine;
    if (IsDimensionMismatch(object, viewer) || !object->HasFlags(NETOBJECT_NETWORKED))
        return false;
    // The rules are plain questions, so the one that rules out most objects goes first.
    if (object->HasFlags(NETOBJECT_DISTANCE_STREAMING) &&
        !(object->HasFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && object->GetSyncer() == machine))
    {
        float distance;
        if (!GetDistance(object, viewer, distance) || !(distance < object->m_StreamInDistance))
            return false;
    }
    return object->CanExistForMachine(machine);
}

bool CNetObjectMgr::MayStay(CNetObject* object, const tViewer& viewer) const
{
    CNetMachine* machine = viewer.m_pMachine;
    if (IsDimensionMismatch(object, viewer))
        return false;
    if (!object->HasFlags(NETOBJECT_NETWORKED) || !object->CanExistForMachine(machine))
        return false;
    float distance;
    return (object->HasFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER) && object->GetSyncer() == machine) ||
           !object->HasFlags(NETOBJECT_DISTANCE_STREAMING) || !GetDistance(object, viewer, distance) ||
           !(distance > object->m_StreamOutDistance);
}

bool CNetObjectMgr::Trigger(CEventType* type, CNetObject* object, CNetMachine* machine)
{
    if (type->GetHandlerCount() == 0)
        return false;
    // Scripts run: what the grid saw may have changed under it.
    m_Grid.Invalidate();
    return TriggerPreventable(type, object, machine);
}

bool CNetObjectMgr::OnStreamObjectInForClient(CNetObject* object, CNetMachine* machine)
{
    return MayStreamIn(object, GetViewer(machine)) && !Trigger(m_pOnStreamIn, object, machine);
}

void CNetObjectMgr::BeginStreamingPass()
{
    m_bStreamingPass = true;
    m_Grid.Build(*this);
}

size_t CNetObjectMgr::NextCandidate(long long after, size_t& cursor, bool& useGrid) const
{
    if (useGrid && m_Grid.IsValid())
    {
        while (cursor < m_Candidates.size() && static_cast<long long>(m_Candidates[cursor]) <= after)
            ++cursor;
        return cursor < m_Candidates.size() ? m_Candidates[cursor] : m_SlotLimit;
    }
    // Without a current grid every slot after this one is looked at.
    useGrid = false;
    return static_cast<size_t>(after + 1);
}

void CNetObjectMgr::CreateObjectsAsNeeded(CNetMachine* machine, uint32_t typeMask)
{
    if (!IsJoinedClient(machine) || !machine->m_bElementsEnabled)
        return;
    Strong<CNetMachine> held = Strong<CNetMachine>::Retain(machine);
    tViewer viewer = GetViewer(machine);
    // Scripts that ran for an earlier client may have moved things: the grid is made again.
    if (m_bStreamingPass && !m_Grid.IsValid())
        m_Grid.Build(*this);
    bool useGrid = m_Grid.IsValid();
    if (useGrid)
        m_Grid.Collect(viewer.m_bHasPosition ? &viewer.m_Position : nullptr, m_Candidates);
    size_t cursor = 0;
    CElementBatch batch(GAME_PACKET_ELEMENTS_CREATED);
    bool includesPlayer = false;
    for (size_t slot = NextCandidate(-1, cursor, useGrid); slot < m_SlotLimit;
         slot = NextCandidate(static_cast<long long>(slot), cursor, useGrid))
    {
        CNetObject* object = m_pObjects[slot];
        if (!object || object->m_NetworkId == CNetObject::INVALID_NETWORK_ID ||
            object->IsCreatedFor(machine) || !object->IsType(typeMask) || !MayStreamIn(object, viewer))
            continue;
        Strong<CNetObject> objectHeld = Strong<CNetObject>::Retain(object);
        if (Trigger(m_pOnStreamIn, object, machine))
            continue;
        // A handler may have ended the object, the client or moved the client's player.
        if (!object->IsRegistered() || !IsJoinedClient(machine))
            continue;
        viewer = GetViewer(machine);
        if (!object->GetSyncer() && !object->HasFlags(NETOBJECT_FORCED_SYNCER))
            object->SetSyncer(machine, false);
        if (!AppendRecord(batch, object, true))
            continue;
        object->SetCreatedFor(machine, true);
        includesPlayer = includesPlayer || object == machine->GetPlayer();
    }
    if (batch.GetCount() == 0 || !IsJoinedClient(machine))
        return;
    SendControl(machine, batch.Finish().Get());
    if (includesPlayer)
        machine->SendPlayer();
}

bool CNetObjectMgr::StreamOut(CNetObject* object, CNetMachine* machine, std::vector<int32_t>& deleted)
{
    if (Trigger(m_pOnStreamOut, object, machine) || !object->IsRegistered() || !object->IsCreatedFor(machine))
        return false;
    object->SetCreatedFor(machine, false);
    if (object->GetSyncer() == machine)
        object->SetSyncer(nullptr, false);
    if (object->HasFlags(NETOBJECT_TRANSIENT) && object->m_LowestCreatorIndex == -1 &&
        DestroyObject(object, true, false))
        return true;
    deleted.push_back(object->m_NetworkId);
    return true;
}

void CNetObjectMgr::DeleteFarAwayStuff(CNetMachine* machine)
{
    if (!IsServer() || !IsJoinedClient(machine))
        return;
    Strong<CNetMachine> held = Strong<CNetMachine>::Retain(machine);
    tViewer viewer = GetViewer(machine);
    std::vector<int32_t>& deleted = m_DeletedScratch;
    deleted.clear();
    ForEachCreated(machine,
                   [&](CNetObject* object)
                   {
                       if (MayStay(object, viewer))
                           return;
                       Strong<CNetObject> objectHeld = Strong<CNetObject>::Retain(object);
                       StreamOut(object, machine, deleted);
                       viewer = GetViewer(machine);
                   });
    if (deleted.empty() || !IsJoinedClient(machine))
        return;
    tElementsDeleted record;
    record.m_Ids.swap(deleted);
    SendControl(machine, NewGamePacket(record).Get());
    deleted.swap(record.m_Ids);
}

void CNetObjectMgr::FindSyncers()
{
    m_bStreamingPass = false;
    m_Grid.Invalidate();
    for (size_t slot = 0; slot < m_SlotLimit; ++slot)
    {
        CNetObject* object = m_pObjects[slot];
        if (!object || !object->HasFlags(NETOBJECT_FIND_SYNCER) || object->GetSyncer() ||
            object->HasFlags(NETOBJECT_FORCED_SYNCER) || object->m_LowestCreatorIndex < 0)
            continue;
        if (CNetMachine* machine = m_pMachines->Get(static_cast<size_t>(object->m_LowestCreatorIndex)))
            object->SetSyncer(machine, false);
    }
}

void CNetObjectMgr::SendSync(CNetMachine* machine, ePacketPriority priority, ePacketFlags flags)
{
    if (!IsJoinedClient(machine))
        return;
    CElementBatch batch(GAME_PACKET_SYNC);
    ForEachCreated(machine,
                   [&](CNetObject* object)
                   {
                       if (object->HasFlags(NETOBJECT_SEND_SYNC) &&
                           object->m_NetworkId != CNetObject::INVALID_NETWORK_ID &&
                           object->CanSendSync(machine))
                           AppendRecord(batch, object, false);
                   });
    if (batch.GetCount() > 0)
        machine->SendPacket(batch.Finish().Get(), priority, flags, 1);
}

void CNetObjectMgr::ReceiveSync(CNetMachine* sender, Stream* payload)
{
    // Records before a malformed one still apply.
    tSyncRecords records;
    records.Read(payload);
    for (const tElementRecord& record : records.m_Records)
    {
        CNetObject* object = GetObjectFromId(record.m_NetworkId);
        // Only the client that simulates an element may say where it is.
        if (!object || object->GetSyncer() != sender)
            continue;
        Strong<CNetObject> held = Strong<CNetObject>::Retain(object);
        Strong<CMemoryStream> stream(new CMemoryStream(record.m_Data.data(), record.m_Data.size()));
        object->ReadSyncPacket(stream.Get());
        if (stream->Tell() != static_cast<int64_t>(record.m_Data.size()))
            ZASSERT(!"Read == usSize");
    }
}

void CNetObjectMgr::ReceiveDeleted(CNetMachine* sender, Stream* payload)
{
    tElementsDeleted report;
    report.Read(payload);
    for (int32_t id : report.m_Ids)
    {
        CNetObject* object = GetObjectFromId(id);
        if (!object)
            continue;
        Strong<CNetObject> held = Strong<CNetObject>::Retain(object);
        CNetMachine* syncer = object->GetSyncer();
        object->SetCreatedFor(sender, false);
        if (syncer == sender && object->HasFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER))
        {
            DestroyObject(object, true, false);
            return;
        }
        DestroyIfUnwanted(object);
    }
}

void CNetObjectMgr::DestroyIfUnwanted(CNetObject* object)
{
    if (object->HasFlags(NETOBJECT_TRANSIENT) && object->m_LowestCreatorIndex == -1)
        DestroyObject(object, true, false);
}

void CNetObjectMgr::ReceiveSyncerClaim(CNetMachine* sender, Stream* payload)
{
    tSyncerClaim claim;
    if (!claim.Read(payload))
        return;
    CNetObject* object = GetObjectFromId(claim.m_NetworkId);
    if (object && object->CanBeSyncer(sender) && !object->HasFlags(NETOBJECT_FORCED_SYNCER))
        object->SetSyncer(sender, false);
}

void CNetObjectMgr::OnMachineLeft(CNetMachine* machine)
{
    Strong<CNetMachine> held = Strong<CNetMachine>::Retain(machine);
    for (size_t slot = 0; slot < m_SlotLimit; ++slot)
    {
        CNetObject* object = m_pObjects[slot];
        if (!object)
            continue;
        Strong<CNetObject> objectHeld = Strong<CNetObject>::Retain(object);
        if (object->GetSyncer() == machine)
            object->SetSyncer(nullptr, false);
        object->SetCreatedFor(machine, false);
        object->SetExistsFor(machine, true);
        DestroyIfUnwanted(object);
    }
    if (CNetObject* player = machine->GetPlayer())
    {
        DestroyObject(player, true, false);
        machine->SetPlayer(nullptr);
    }
}
} // namespace Zenthic3D
