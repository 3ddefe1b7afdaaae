// A replicated thing of the world: registered with the net object manager, given a network id,
// created on and deleted from clients as they need it, simulated by one client (its syncer) and
// mirrored with its name, parent, dimension and data. Scripts see it as an "Element".
#pragma once

#include <Multiplayer/CNetMachine.h>

#include <Engine/CArgumentMap.h>
#include <Engine/CBaseObject.h>
#include <Engine/Weak.h>

#include <cstdint>
#include <string>

namespace Zenthic3D
{
class CNetObjectMgr;
class CResource;
class CVector3D;
class Stream;

enum eNetObjectFlags : uint16_t
{
    NETOBJECT_REGISTERED = 0x0001,
    NETOBJECT_DELETING = 0x0002,
    NETOBJECT_ON_ALL_DIMENSIONS = 0x0004,
    NETOBJECT_FORCED_SYNCER = 0x0008,
    NETOBJECT_FIND_SYNCER = 0x0010,
    NETOBJECT_SEND_SYNC = 0x0020,
    NETOBJECT_DISTANCE_STREAMING = 0x0040,
    NETOBJECT_ALWAYS_EXIST_FOR_SYNCER = 0x0080,
    NETOBJECT_DEFAULT_EXISTENCE = 0x0100,
    NETOBJECT_TRANSIENT = 0x0200,
    NETOBJECT_ONLY_SYNC_IF_DETACHED = 0x0400,
    NETOBJECT_NETWORKED = 0x0800,
};

class CNetObject : public CBaseObject
{
public:
    // Per-machine state bit; whether the object is created on a machine is the manager's to keep.
    static constexpr uint8_t STATE_EXISTS_FOR = 0x04;
    static constexpr int32_t INVALID_NETWORK_ID = -1;
    static constexpr size_t MAX_CHILDREN = 8;
    // Objects in the longest chain from a root to a leaf.
    static constexpr size_t MAX_TREE_DEPTH = 32;
    static constexpr size_t MACHINE_COUNT = 256;
    static constexpr uint16_t DEFAULT_FLAGS =
        NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_DEFAULT_EXISTENCE | NETOBJECT_NETWORKED;

    explicit CNetObject(CNetObjectMgr* manager);
    ~CNetObject() override;

    ReflectedClass* GetReflectedClass() const override;
    // An element reference that travels as the network id.
    CArgument* CreateArgument() override;

    // False when it already is the parent, when the new parent has no free child slot, is the object
    // or one below it, or would make the tree deeper than MAX_TREE_DEPTH (the object stays detached then).
    virtual bool SetParent(CNetObject* parent);
    // The step before deletion: detaches from the parent, destroys the children, drops the name.
    virtual void Remove();
    // Create data is the generic part followed by the type's own; sync data is the type's own.
    virtual bool ReadCreatePacket(Stream* stream);
    virtual bool ReadSyncPacket(Stream* stream);
    virtual bool WriteCreatePacket(Stream* stream);
    virtual bool WriteSyncPacket(Stream* stream);
    virtual bool CanBeDeleted() { return true; }
    virtual bool CanSendSync();
    virtual bool CanSendSync(CNetMachine* machine);
    virtual bool CanBeSyncer(CNetMachine* machine);
    virtual bool CanExistForMachine(CNetMachine* machine);
    // The bare object has no place in the world.
    virtual bool SetPosition(const CVector3D&) { return false; }
    virtual bool GetPosition(CVector3D&) { return false; }
    virtual bool SetRotation(const CVector3D&) { return false; }
    virtual bool GetRotation(CVector3D&) { return false; }

    CNetObjectMgr* GetManager() const { return m_pManager; }
    int32_t GetId() const { return m_NetworkId; }
    uint32_t GetType() const { return m_Type; }
    // Every bit of `type` is set in the object's type (0 matches everything).
    bool IsType(uint32_t type) const { return (m_Type & type) == type; }
    size_t GetSlot() const { return m_Slot; }

    uint16_t GetFlags() const { return m_Flags; }
    bool HasFlags(uint16_t flags) const { return (m_Flags & flags) == flags; }
    void SetFlags(uint16_t flags, bool on) { m_Flags = on ? (m_Flags | flags) : (m_Flags & ~flags); }
    bool IsRegistered() const { return HasFlags(NETOBJECT_REGISTERED); }

    CResource* GetResource() const;
    void SetResource(CResource* resource);

    CNetMachine* GetSyncer() const { return m_pSyncer.Get(); }
    // The syncer's machine index, or -1.
    int32_t GetSyncerId() const;
    void SetSyncer(CNetMachine* machine, bool forced);
    // Ignored while the syncer is forced; an index without a machine means no syncer.
    void SetSyncerId(int32_t index);

    int32_t GetDimension() const { return m_Dimension; }
    void SetDimension(int32_t dimension);
    // The parent's dimension for an attached object.
    int32_t GetEffectiveDimension() const { return m_pParent ? m_pParent->m_Dimension : m_Dimension; }

    // Null when the object has none.
    const char* GetName() const { return m_bHasName ? m_Name.c_str() : nullptr; }
    void SetName(const char* name);

    CNetObject* GetParent() const { return m_pParent; }
    size_t GetChildCount() const { return m_ChildCount; }
    CNetObject* GetChild(size_t slot) const { return slot < MAX_CHILDREN ? m_pChildren[slot] : nullptr; }
    int32_t GetPendingParentId() const { return m_PendingParentId; }

    bool IsCreatedFor(const CNetMachine* machine) const;
    void SetCreatedFor(CNetMachine* machine, bool created);
    bool ExistsFor(const CNetMachine* machine) const;
    void SetExistsFor(CNetMachine* machine, bool exists);
    // Every machine index may have the object again.
    void ClearExistsFor();
    // -1 when no client has the object.
    int32_t GetLowestCreatorIndex() const { return m_LowestCreatorIndex; }

    float m_StreamInDistance = 0.0f;
    float m_StreamOutDistance;

    // Stores a copy; a null value removes the key. False when the value cannot be stored.
    bool SetData(const char* key, const CArgument* value, bool sync);
    bool RemoveData(const char* key);
    void ClearData();
    const CArgumentMap& GetData() const { return m_ElementData; }

    // The type and the network id: the front of every create and sync record.
    bool WriteIdentifier(Stream* stream) const;
    // False when the machine has no player element or a position is unknown.
    bool GetDistanceToMachine(CNetMachine* machine, float& distance);
    uint32_t GetLastSyncTime() const { return m_LastSyncTime; }

protected:
    void SetType(uint32_t type) { m_Type = type; }
    void TouchSyncTime();

private:
    friend class CNetObjectMgr;

    // Levels of children below the object: 0 without children.
    size_t GetSubtreeHeight() const;
    // Detaches from the current parent without telling clients.
    void Detach();
    // No client has the object any more.
    void ClearCreatedForAll();
    // The manager's side of destruction: back to the local state.
    void ResetState();

    CNetObjectMgr* m_pManager;
    Weak<CBaseObject> m_pResource;
    uint32_t m_Type = 0;
    size_t m_Slot = 0;
    int32_t m_NetworkId = INVALID_NETWORK_ID;
    Weak<CNetMachine> m_pSyncer;
    int32_t m_PendingParentId = INVALID_NETWORK_ID;
    int32_t m_Dimension = 0;
    CNetObject* m_pParent = nullptr;
    CNetObject* m_pChildren[MAX_CHILDREN] = {};
    size_t m_ChildCount = 0;
    std::string m_Name;
    bool m_bHasName = false;
    // Its record did not fit a batch once, and the log was told.
    bool m_bUnsendableReported = false;
    uint32_t m_LastSyncTime = 0;
    uint16_t m_Flags = DEFAULT_FLAGS;
    int32_t m_LowestCreatorIndex = -1;
    uint8_t m_MachineState[MACHINE_COUNT];
    CArgumentMap m_ElementData{8};
};
} // namespace Zenthic3D
