#include <testclient/CClientWorld.h>

#include <optional>

namespace Zenthic3D
{
void CClientWorld::Apply(const tServerRecord& record)
{
    if (const tCreateRecords* created = record.Get<tCreateRecords>())
    {
        // A second create of a live id replaces what was known of it.
        for (const tElementRecord& element : created->m_Records)
        {
            std::optional<tCreateFront> front = ReadCreateFront(element);
            m_Elements[element.m_NetworkId] = tElement{element.m_Type, front ? front->m_Data.m_Syncer : -1};
        }
    }
    else if (const tElementsDeleted* deleted = record.Get<tElementsDeleted>())
        Remove(deleted->m_Ids);
    else if (const tSessionAccepted* session = record.Get<tSessionAccepted>())
        m_OwnIndex = session->m_MachineIndex;
    else if (const tPlayer* player = record.Get<tPlayer>())
        m_OwnPlayer = player->m_NetworkId;
    else if (const tMachinePlayer* players = record.Get<tMachinePlayer>())
    {
        for (const auto& [index, playerId] : players->m_Pairs)
        {
            if (index == m_OwnIndex && m_OwnIndex != -1)
                m_OwnPlayer = playerId;
        }
    }
    else if (const tElementSyncer* syncers = record.Get<tElementSyncer>())
    {
        // A syncer for an element that is not here has nothing to change.
        for (const auto& [id, syncer] : syncers->m_Pairs)
        {
            auto found = m_Elements.find(id);
            if (found != m_Elements.end())
                found->second.m_Syncer = syncer;
        }
    }
}

void CClientWorld::Clear()
{
    m_Elements.clear();
    m_OwnIndex = -1;
    m_OwnPlayer = -1;
}

void CClientWorld::Remove(const std::vector<int32_t>& networkIds)
{
    for (int32_t id : networkIds)
        m_Elements.erase(id);
}

const CClientWorld::tElement* CClientWorld::Find(int32_t networkId) const
{
    auto found = m_Elements.find(networkId);
    return found == m_Elements.end() ? nullptr : &found->second;
}
} // namespace Zenthic3D
