#include <Multiplayer/CNetObject.h>

#include <Multiplayer/CArgumentNetObject.h>
#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/CNetObjectMgr.h>
#include <Multiplayer/GamePackets.h>

#include <Engine/CBinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Engine/OS.h>
#include <Engine/ZenthicAssert.h>
#include <Scripting/CResource.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Zenthic3D
{
namespace
{

bool IsMachineIndex(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(CNetObject::MACHINE_COUNT);
}
} // namespace

CNetObject::CNetObject(CNetObjectMgr* manager)
    : m_StreamOutDistance(std::numeric_limits<float>::infinity()), m_pManager(manager)
{
    memset(m_MachineState, STATE_EXISTS_FOR, sizeof(m_MachineState));
}

CNetObject::~CNetObject()
{
    ZASSERT(m_NetworkId == INVALID_NETWORK_ID);
    if (m_pParent)
    {
        ZASSERT(m_pParent == nullptr);
        Detach();
    }
    if (m_ChildCount != 0)
    {
        ZASSERT(m_ChildCount == 0);
        for (CNetObject*& child : m_pChildren)
        {
            if (child)
                child->m_pParent = nullptr;
            child = nullptr;
        }
    }
}

ReflectedClass* CNetObject::GetReflectedClass() const
{
    // A game's factory gives each element the class of its type.
    ReflectedClass* own = CBaseObject::GetReflectedClass();
    return own ? own : m_pManager->GetElementClass();
}

CArgument* CNetObject::CreateArgument()
{
    return new CArgumentNetObject(m_pManager, this);
}

void CNetObject::Detach()
{
    if (!m_pParent)
        return;
    for (CNetObject*& child : m_pParent->m_pChildren)
    {
        if (child == this)
        {
            child = nullptr;
            --m_pParent->m_ChildCount;
            break;
        }
    }
    m_pParent = nullptr;
}

bool CNetObject::SetParent(CNetObject* parent)
{
    if (parent == m_pParent)
        return false;
    Detach();
    if (parent)
    {
        // An object cannot hang below itself, and the whole tree stays shallow: positions and
        // destruction follow the chain of parents.
        size_t depth = 1 + GetSubtreeHeight();
        for (CNetObject* ancestor = parent; ancestor; ancestor = ancestor->m_pParent)
        {
            if (ancestor == this || ++depth > MAX_TREE_DEPTH)
                return false;
        }
        if (parent->m_ChildCount >= MAX_CHILDREN)
            return false;
        for (CNetObject*& child : parent->m_pChildren)
        {
            if (!child)
            {
                child = this;
                break;
            }
        }
        ++parent->m_ChildCount;
        m_pParent = parent;
    }
    if (m_NetworkId != INVALID_NETWORK_ID)
    {
        tElementParent record;
        record.m_Pairs.emplace_back(m_NetworkId, parent ? parent->m_NetworkId : INVALID_NETWORK_ID);
        m_pManager->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
    }
    return true;
}

size_t CNetObject::GetSubtreeHeight() const
{
    size_t height = 0;
    for (const CNetObject* child : m_pChildren)
    {
        if (child)
            height = std::max(height, 1 + child->GetSubtreeHeight());
    }
    return height;
}

void CNetObject::Remove()
{
    Detach();
    for (CNetObject* child : m_pChildren)
    {
        if (!child)
            continue;
        // A child that cannot be destroyed is let go instead.
        Strong<CNetObject> held = Strong<CNetObject>::Retain(child);
        m_pManager->DestroyObject(child, false, true);
        if (child->m_pParent == this)
            child->Detach();
    }
    m_pManager->ForgetName(this);
}

bool CNetObject::ReadCreatePacket(Stream* stream)
{
    tElementCreateData data;
    if (!data.Read(stream))
        return false;
    SetSyncerId(data.m_Syncer);
    m_pManager->SetPendingParentId(this, data.m_Parent);
    m_Dimension = data.m_Dimension;
    SetName(data.m_Name.c_str());
    for (const tDataEntry& entry : data.m_Data)
    {
        Strong<CArgument> value = entry.m_pValue;
        if (entry.m_Type == ARGUMENT_NETOBJECT)
            value = Strong<CArgument>(
                new CArgumentNetObject(m_pManager, m_pManager->GetObjectFromId(entry.m_NetworkId)));
        if (value)
            SetData(entry.m_Key.c_str(), value.Get(), false);
    }
    TouchSyncTime();
    return true;
}

bool CNetObject::ReadSyncPacket(Stream*)
{
    TouchSyncTime();
    return true;
}

bool CNetObject::WriteCreatePacket(Stream* stream)
{
    TouchSyncTime();
    tElementCreateData data;
    data.m_Syncer = GetSyncerId();
    data.m_Parent = m_pParent ? m_pParent->m_NetworkId : INVALID_NETWORK_ID;
    data.m_Dimension = m_Dimension;
    data.m_Name = m_Name;
    data.m_Data.reserve(m_ElementData.GetCount());
    for (const auto& entry : m_ElementData)
        data.m_Data.push_back(MakeDataEntry(entry.first.c_str(), entry.second));
    return data.Write(stream);
}

bool CNetObject::WriteSyncPacket(Stream*)
{
    TouchSyncTime();
    return true;
}

void CNetObject::TouchSyncTime()
{
    m_LastSyncTime = static_cast<uint32_t>(OS::GetMilliseconds());
}

bool CNetObject::CanSendSync()
{
    if (!HasFlags(NETOBJECT_SEND_SYNC | NETOBJECT_NETWORKED))
        return false;
    return !(m_pParent && HasFlags(NETOBJECT_ONLY_SYNC_IF_DETACHED));
}

bool CNetObject::CanSendSync(CNetMachine* machine)
{
    if (!HasFlags(NETOBJECT_SEND_SYNC | NETOBJECT_NETWORKED))
        return false;
    if (m_pParent && HasFlags(NETOBJECT_ONLY_SYNC_IF_DETACHED) && m_pParent->IsCreatedFor(machine))
        return false;
    return GetSyncer() && GetSyncer() != machine;
}

bool CNetObject::CanBeSyncer(CNetMachine*)
{
    return HasFlags(NETOBJECT_NETWORKED);
}

bool CNetObject::CanExistForMachine(CNetMachine* machine)
{
    return HasFlags(NETOBJECT_NETWORKED | NETOBJECT_DEFAULT_EXISTENCE) && ExistsFor(machine);
}

CResource* CNetObject::GetResource() const
{
    return static_cast<CResource*>(m_pResource.Get());
}

void CNetObject::SetResource(CResource* resource)
{
    m_pResource = resource;
}

int32_t CNetObject::GetSyncerId() const
{
    CNetMachine* syncer = GetSyncer();
    return syncer ? syncer->m_Index : -1;
}

void CNetObject::SetSyncer(CNetMachine* machine, bool forced)
{
    if (machine != GetSyncer())
    {
        if (GetSyncer() && HasFlags(NETOBJECT_TRANSIENT))
            SetFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
        m_pSyncer = machine;
        CNetMachines* machines = m_pManager->GetMachines();
        if (m_NetworkId != INVALID_NETWORK_ID && machine && machines &&
            machine->m_Index == machines->m_LocalIndex)
            GLogMessage(LOG_INFO, "Became syncer of %i", m_NetworkId);
        tElementSyncer record;
        record.m_Pairs.emplace_back(m_NetworkId, GetSyncerId());
        m_pManager->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
    }
    if (machine)
        SetFlags(NETOBJECT_FORCED_SYNCER, forced);
    else
    {
        SetFlags(NETOBJECT_FORCED_SYNCER, false);
        if (HasFlags(NETOBJECT_TRANSIENT))
            SetFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, false);
    }
}

void CNetObject::SetSyncerId(int32_t index)
{
    if (HasFlags(NETOBJECT_FORCED_SYNCER))
        return;
    CNetMachines* machines = m_pManager->GetMachines();
    CNetMachine* machine =
        machines && IsMachineIndex(index) ? machines->Get(static_cast<size_t>(index)) : nullptr;
    SetSyncer(machine, false);
}

void CNetObject::SetDimension(int32_t dimension)
{
    if (dimension == m_Dimension)
        return;
    m_Dimension = dimension;
    tElementDimension record;
    record.m_Pairs.emplace_back(m_NetworkId, dimension);
    m_pManager->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
}

void CNetObject::SetName(const char* name)
{
    m_pManager->ForgetName(this);
    m_bHasName = name != nullptr;
    m_Name = name ? name : "";
    if (m_bHasName)
        m_pManager->MapName(this);
    if (m_NetworkId != INVALID_NETWORK_ID)
    {
        tElementName record;
        record.m_Names.emplace_back(m_NetworkId, m_Name);
        m_pManager->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
    }
}

bool CNetObject::IsCreatedFor(const CNetMachine* machine) const
{
    return machine && IsRegistered() && IsMachineIndex(machine->m_Index) &&
           m_pManager->IsCreated(m_Slot, machine->m_Index);
}

void CNetObject::SetCreatedFor(CNetMachine* machine, bool created)
{
    // Only what is in the table can be on a client.
    if (!machine || !IsRegistered() || !IsMachineIndex(machine->m_Index))
        return;
    int32_t index = machine->m_Index;
    m_pManager->MarkCreated(m_Slot, index, created);
    if (created)
    {
        if (m_LowestCreatorIndex == -1 || index < m_LowestCreatorIndex)
            m_LowestCreatorIndex = index;
        return;
    }
    if (index != m_LowestCreatorIndex)
        return;
    m_LowestCreatorIndex = -1;
    for (int32_t next = index + 1; next < static_cast<int32_t>(MACHINE_COUNT); ++next)
    {
        if (m_pManager->IsCreated(m_Slot, next))
        {
            m_LowestCreatorIndex = next;
            break;
        }
    }
}

bool CNetObject::ExistsFor(const CNetMachine* machine) const
{
    return machine && IsMachineIndex(machine->m_Index) &&
           (m_MachineState[machine->m_Index] & STATE_EXISTS_FOR);
}

void CNetObject::SetExistsFor(CNetMachine* machine, bool exists)
{
    if (!machine || !IsMachineIndex(machine->m_Index))
        return;
    if (exists)
        m_MachineState[machine->m_Index] |= STATE_EXISTS_FOR;
    else
        m_MachineState[machine->m_Index] &= ~STATE_EXISTS_FOR;
}

void CNetObject::ClearExistsFor()
{
    for (uint8_t& state : m_MachineState)
        state |= STATE_EXISTS_FOR;
}

bool CNetObject::SetData(const char* key, const CArgument* value, bool sync)
{
    const CArgument* stored = value && !value->IsNull() ? value : nullptr;
    if (sync && m_NetworkId != INVALID_NETWORK_ID)
    {
        tElementData record;
        record.m_Owners.push_back({m_NetworkId, {MakeDataEntry(key, stored)}});
        m_pManager->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
    }
    if (!stored)
    {
        m_ElementData.Remove(key);
        return true;
    }
    CArgument* copy = stored->Clone();
    if (!copy)
        return false;
    m_ElementData.Set(key, copy);
    return true;
}

bool CNetObject::RemoveData(const char* key)
{
    if (!m_ElementData.Remove(key))
        return false;
    if (m_NetworkId != INVALID_NETWORK_ID)
    {
        tElementData record;
        record.m_Owners.push_back({m_NetworkId, {MakeDataEntry(key, nullptr)}});
        m_pManager->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
    }
    return true;
}

void CNetObject::ClearData()
{
    m_ElementData.Clear();
    if (m_NetworkId != INVALID_NETWORK_ID)
        m_pManager->SendObjectRelatedPacket(NewGamePacket(tElementDataCleared{{m_NetworkId}}).Get(), this);
}

bool CNetObject::WriteIdentifier(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteUInt32(m_Type) && writer.WriteInt32(m_NetworkId);
}

bool CNetObject::GetDistanceToMachine(CNetMachine* machine, float& distance)
{
    CNetObject* player = machine ? machine->GetPlayer() : nullptr;
    CVector3D own, other;
    if (!player || !GetPosition(own) || !player->GetPosition(other))
        return false;
    distance = (own - other).GetLength();
    return true;
}

void CNetObject::ClearCreatedForAll()
{
    for (int32_t index = 0; IsRegistered() && index < static_cast<int32_t>(MACHINE_COUNT); ++index)
        m_pManager->MarkCreated(m_Slot, index, false);
    m_LowestCreatorIndex = -1;
}

void CNetObject::ResetState()
{
    ClearCreatedForAll();
    m_NetworkId = INVALID_NETWORK_ID;
    memset(m_MachineState, STATE_EXISTS_FOR, sizeof(m_MachineState));
    m_pResource = nullptr;
}
} // namespace Zenthic3D
