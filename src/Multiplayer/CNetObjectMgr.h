// The registry of replicated objects: a fixed table of slots, network ids, names, and the streaming
// that decides per client which objects exist there, who simulates each one and what sync it gets.
#pragma once

#include <Multiplayer/CNetObject.h>
#include <Multiplayer/CStreamingGrid.h>

#include <Engine/CUnlimitedStream.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Engine/Strong.h>
#include <Network/NetTypes.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zenthic3D
{
class CElementChunk;
class CEventHandlers;
class CEventType;
class CNetMachines;
class CResourceMgr;
class CScripting;
class Packet;
class ReflectedClass;

class CNetObjectMgr
{
public:
    static constexpr size_t MAX_OBJECTS = 0x4000;
    // Ids are handed out from 1 upwards; past this the counter starts again at 1.
    static constexpr int32_t MAX_ALLOCATED_ID = 32767;

    // Registers the "Element" and "NetObjectFlags" classes, the element functions and events.
    // The resource manager's registries serve the scripts; the machines are the clients to replicate to.
    CNetObjectMgr(CResourceMgr& resources, CNetMachines* machines);
    // Destroys every registered object.
    virtual ~CNetObjectMgr();
    CNetObjectMgr(const CNetObjectMgr&) = delete;
    CNetObjectMgr& operator=(const CNetObjectMgr&) = delete;

    // A new object of the type, configured by the caller and then registered; null for an unknown type.
    virtual CNetObject* Create(int32_t type);

    // Creates the elements a map document of a starting resource describes; the resource owns them.
    virtual bool LoadMap(const CElementChunk* map, CResource* resource);
    // Every element the resource owns, with notice to the clients.
    void DestroyResourceElements(CResource* resource);

    // False when the table is full; the object stays local then.
    bool RegisterNetObject(CNetObject* object);
    // `force` destroys a local object although a handler prevented it.
    bool DestroyObject(CNetObject* object, bool sendToHost, bool force);

    // Creates the object on that client at once (a spawned player).
    void SendCreatePacket(CNetMachine* machine, CNetObject* object);
    // The two halves of the streaming pass for one client; a type mask of 0 takes every type.
    void CreateObjectsAsNeeded(CNetMachine* machine, uint32_t typeMask);
    void DeleteFarAwayStuff(CNetMachine* machine);
    bool OnStreamObjectInForClient(CNetObject* object, CNetMachine* machine);
    // Indexes the objects by place for the clients' passes that follow, until FindSyncers ends the pass.
    void BeginStreamingPass();
    // Objects that want a syncer get the lowest client that has them; this ends a streaming pass.
    void FindSyncers();
    // One sync burst to one client.
    void SendSync(CNetMachine* machine, ePacketPriority priority, ePacketFlags flags);

    // Channel 0, priority low, reliable; nothing off the server.
    void SendEveryonePacket(Packet* packet);
    void SendPacketExcluding(Packet* packet, CNetMachine* excluded);
    // To the clients that have the object; nothing for a local object.
    void SendObjectRelatedPacket(Packet* packet, CNetObject* object);

    // A client's reports: sync records, objects it deleted, a claim to simulate an object.
    void ReceiveSync(CNetMachine* sender, Stream* payload);
    void ReceiveDeleted(CNetMachine* sender, Stream* payload);
    void ReceiveSyncerClaim(CNetMachine* sender, Stream* payload);
    // A leaving client: nothing it had or simulated stays bound to it; its player goes.
    void OnMachineLeft(CNetMachine* machine);

    CNetObject* GetObjectFromId(int32_t id) const;
    CNetObject* GetObjectFromName(const char* name) const;
    CNetObject* GetObjectInSlot(size_t slot) const { return slot < MAX_OBJECTS ? m_pObjects[slot] : nullptr; }
    size_t GetObjectCount() const { return m_ObjectCount; }
    // One past the highest used slot: walks over the table stop there.
    size_t GetSlotLimit() const { return m_SlotLimit; }

    CNetMachines* GetMachines() const { return m_pMachines; }
    bool IsServer() const;
    CResourceMgr& GetResourceMgr() const { return m_Resources; }
    CScripting& GetScripting() const;
    CEventHandlers& GetEventHandlers() const { return m_Events; }
    ReflectedClass* GetElementClass() const { return m_pElementClass; }
    ReflectedClass* GetFlagsClass() const { return m_pFlagsClass; }

protected:
    // Shutdown: no handler hears of it any more, and every object goes. A derived manager calls it
    // first, while the elements may still reach what it holds.
    void DestroyAllObjects();

private:
    friend class CNetObject;

    static constexpr size_t WORDS_PER_MACHINE = MAX_OBJECTS / 64;

    // What the stream rules need of a client, worked out once per pass over the objects.
    struct tViewer
    {
        CNetMachine* m_pMachine = nullptr;
        // -1 without a player.
        int32_t m_Dimension = -1;
        bool m_bHasPosition = false;
        CVector3D m_Position;
    };

    int32_t AllocateId();
    void ResolveParents(CNetObject* object);
    // Appends the object's record to the batch; false when it cannot be written.
    bool AppendRecord(class CElementBatch& batch, CNetObject* object, bool create);
    tViewer GetViewer(CNetMachine* machine) const;
    bool IsDimensionMismatch(CNetObject* object, const tViewer& viewer) const;
    // False when the viewer has no position or the object has none.
    bool GetDistance(CNetObject* object, const tViewer& viewer, float& distance) const;
    // The stream rules without the events.
    bool MayStreamIn(CNetObject* object, const tViewer& viewer) const;
    bool MayStay(CNetObject* object, const tViewer& viewer) const;
    // True when a handler prevented it.
    bool Trigger(CEventType* type, CNetObject* object, CNetMachine* machine);
    // The next slot to look at after `after`: the grid's next candidate while the grid holds.
    size_t NextCandidate(long long after, size_t& cursor, bool& useGrid) const;
    void MarkCreated(size_t slot, int32_t machineIndex, bool created);
    bool IsCreated(size_t slot, int32_t machineIndex) const
    {
        return (m_pCreatedBits[static_cast<size_t>(machineIndex) * WORDS_PER_MACHINE + slot / 64] >>
                (slot % 64)) &
               1;
    }
    // Keeps the count of objects waiting for a parent.
    void SetPendingParentId(CNetObject* object, int32_t parentId);
    // Calls back for each object created on the machine, in slot order; the callback may destroy objects.
    template <class TCallback> void ForEachCreated(CNetMachine* machine, TCallback callback);
    bool StreamOut(CNetObject* object, CNetMachine* machine, std::vector<int32_t>& deleted);
    void DestroyIfUnwanted(CNetObject* object);
    // Takes the object out of the table and the id map, back to the local state.
    void Unregister(CNetObject* object);
    void ForgetName(CNetObject* object);
    void MapName(CNetObject* object);

    CResourceMgr& m_Resources;
    CEventHandlers& m_Events;
    CNetMachines* m_pMachines;
    // Each used slot holds a counted reference.
    CNetObject* m_pObjects[MAX_OBJECTS] = {};
    size_t m_ObjectCount = 0;
    size_t m_SlotLimit = 0;
    std::unordered_map<int32_t, CNetObject*> m_IdMap;
    std::unordered_map<std::string, CNetObject*> m_NameMap;
    int32_t m_NextNetworkId = 0;
    // Registered objects that came with the id of a parent to attach to.
    size_t m_PendingChildCount = 0;
    ReflectedClass* m_pElementClass = nullptr;
    ReflectedClass* m_pFlagsClass = nullptr;
    CEventType* m_pOnStreamIn = nullptr;
    CEventType* m_pOnStreamOut = nullptr;
    CEventType* m_pOnDestroy = nullptr;
    // Reused for every record so that passes do not allocate per object.
    CUnlimitedStream m_RecordStream;
    // Per machine, a bit per slot: which objects it has. Its passes walk only these.
    std::unique_ptr<uint64_t[]> m_pCreatedBits;
    CStreamingGrid m_Grid;
    // Between BeginStreamingPass and FindSyncers.
    bool m_bStreamingPass = false;
    std::vector<uint32_t> m_Candidates;
    std::vector<int32_t> m_DeletedScratch;
};

template <class TCallback> void CNetObjectMgr::ForEachCreated(CNetMachine* machine, TCallback callback)
{
    if (machine->m_Index < 0 || machine->m_Index >= static_cast<int32_t>(CNetObject::MACHINE_COUNT))
        return;
    const uint64_t* words = &m_pCreatedBits[static_cast<size_t>(machine->m_Index) * WORDS_PER_MACHINE];
    for (size_t word = 0; word * 64 < m_SlotLimit; ++word)
    {
        for (uint64_t bits = words[word]; bits; bits &= bits - 1)
        {
            size_t slot = word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            CNetObject* object = m_pObjects[slot];
            // An earlier callback may have taken this one off the client.
            if (object && object->IsCreatedFor(machine))
                callback(object);
        }
    }
}
} // namespace Zenthic3D
