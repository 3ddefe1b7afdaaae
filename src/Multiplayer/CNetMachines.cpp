#include <Multiplayer/CNetMachines.h>

#include <Network/CNetSystem.h>
#include <Network/Packet.h>

namespace Zenthic3D
{
CNetMachines::~CNetMachines()
{
    for (size_t index = SLOT_COUNT; index-- > 0;)
        m_Slots[index] = nullptr;
}

void CNetMachines::Set(size_t index, CNetMachine* machine)
{
    if (index < SLOT_COUNT)
        m_Slots[index] = machine;
}

int32_t CNetMachines::FindFreeClientSlot() const
{
    for (size_t index = 0; index < SLOT_COUNT; ++index)
    {
        if (!m_Slots[index] && static_cast<int32_t>(index) != CONSOLE_INDEX)
            return static_cast<int32_t>(index);
    }
    return -1;
}

CNetMachine* CNetMachines::GetMachineFromPeer(void* peer) const
{
    // The console has no peer and is never the sender of anything.
    if (!peer)
        return nullptr;
    for (const auto& slot : m_Slots)
    {
        if (slot && slot->m_pPeer == peer)
            return slot.Get();
    }
    return nullptr;
}

bool CNetMachines::Broadcast(Packet* packet) const
{
    return packet && m_pNetSystem &&
           m_pNetSystem->SendEveryonePacket(packet, PRIORITY_LOW, PACKET_RELIABLE, 0);
}
} // namespace Zenthic3D
