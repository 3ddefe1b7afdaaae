// The table of all machines by index: game clients in slots 0 to 254, the console in slot 255.
#pragma once

#include <Multiplayer/CNetMachine.h>

#include <Engine/Strong.h>

#include <cstddef>

namespace Zenthic3D
{
class CNetObjectMgr;
class CNetSystem;
class ReflectedClass;

class CNetMachines
{
public:
    static constexpr size_t SLOT_COUNT = 256;
    static constexpr int32_t CONSOLE_INDEX = 255;

    CNetMachines() = default;
    // Slots are released from 255 down to 0.
    ~CNetMachines();
    CNetMachines(const CNetMachines&) = delete;
    CNetMachines& operator=(const CNetMachines&) = delete;

    // The transport of a server; none on anything else.
    void SetNetSystem(CNetSystem* netSystem) { m_pNetSystem = netSystem; }
    CNetSystem* GetNetSystem() const { return m_pNetSystem; }
    bool IsServer() const { return m_pNetSystem != nullptr; }
    void SetClientClass(ReflectedClass* clientClass) { m_pClientClass = clientClass; }
    ReflectedClass* GetClientClass() const { return m_pClientClass; }
    // The registry of the elements the machines' players are; set while it exists.
    void SetNetObjectMgr(CNetObjectMgr* manager) { m_pNetObjectMgr = manager; }
    CNetObjectMgr* GetNetObjectMgr() const { return m_pNetObjectMgr; }

    CNetMachine* Get(size_t index) const { return index < SLOT_COUNT ? m_Slots[index].Get() : nullptr; }
    // Takes a reference; null empties the slot.
    void Set(size_t index, CNetMachine* machine);
    // The lowest empty slot a game client may take, or -1.
    int32_t FindFreeClientSlot() const;
    CNetMachine* GetMachineFromPeer(void* peer) const;
    int32_t m_LocalIndex = -1;

    // Channel 0, priority low, reliable, to every connected peer.
    // False for a null packet: a record that could not be written sends nothing.
    bool Broadcast(Packet* packet) const;

private:
    CNetSystem* m_pNetSystem = nullptr;
    ReflectedClass* m_pClientClass = nullptr;
    CNetObjectMgr* m_pNetObjectMgr = nullptr;
    Strong<CNetMachine> m_Slots[SLOT_COUNT];
};
} // namespace Zenthic3D
