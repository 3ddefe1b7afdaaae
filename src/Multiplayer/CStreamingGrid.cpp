#include <Multiplayer/CStreamingGrid.h>

#include <Multiplayer/CNetObjectMgr.h>

#include <Engine/Mathematics/CVector3D.h>

#include <algorithm>
#include <cmath>

namespace Zenthic3D
{
namespace
{
// Beyond this a coordinate is not placed in a cell (cell numbers must stay far inside 32 bits).
constexpr float MAX_INDEXED_COORDINATE = 1.0e7f;
// A stream-in distance this large means scanning everything anyway.
constexpr float MAX_CELL_SIZE = 1.0e5f;
constexpr float MIN_CELL_SIZE = 16.0f;

bool IsIndexable(const CVector3D& position)
{
    return std::fabs(position.x) < MAX_INDEXED_COORDINATE && std::fabs(position.y) < MAX_INDEXED_COORDINATE;
}
} // namespace

int64_t CStreamingGrid::CellOf(float coordinate, float cellSize)
{
    return static_cast<int64_t>(std::floor(coordinate / cellSize));
}

uint64_t CStreamingGrid::KeyOf(int64_t cellX, int64_t cellY)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(cellX)) << 32) | static_cast<uint32_t>(cellY);
}

void CStreamingGrid::Build(CNetObjectMgr& manager)
{
    m_Cells.clear();
    m_Always.clear();
    m_bValid = false;
    // The cell size covers the largest stream-in distance, so a 3x3 block holds every candidate.
    float largest = 0.0f;
    size_t limit = manager.GetSlotLimit();
    for (size_t slot = 0; slot < limit; ++slot)
    {
        CNetObject* object = manager.GetObjectInSlot(slot);
        if (object && object->HasFlags(NETOBJECT_DISTANCE_STREAMING) &&
            !object->HasFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER))
            largest = std::max(largest, object->m_StreamInDistance);
    }
    if (!(largest <= MAX_CELL_SIZE))
        return;
    m_CellSize = std::max(largest, MIN_CELL_SIZE);
    for (size_t slot = 0; slot < limit; ++slot)
    {
        CNetObject* object = manager.GetObjectInSlot(slot);
        if (!object || object->GetId() == CNetObject::INVALID_NETWORK_ID)
            continue;
        CVector3D position;
        bool byDistance = object->HasFlags(NETOBJECT_DISTANCE_STREAMING) &&
                          !object->HasFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER);
        if (byDistance && object->GetPosition(position) && IsIndexable(position))
            m_Cells.emplace_back(KeyOf(CellOf(position.x, m_CellSize), CellOf(position.y, m_CellSize)),
                                 static_cast<uint32_t>(slot));
        else
            m_Always.push_back(static_cast<uint32_t>(slot));
    }
    std::sort(m_Cells.begin(), m_Cells.end());
    m_bValid = true;
}

void CStreamingGrid::Collect(const CVector3D* viewer, std::vector<uint32_t>& slots) const
{
    slots.assign(m_Always.begin(), m_Always.end());
    // Without a usable position the viewer gets nothing by distance.
    if (viewer && IsIndexable(*viewer))
    {
        int64_t centreX = CellOf(viewer->x, m_CellSize);
        int64_t centreY = CellOf(viewer->y, m_CellSize);
        for (int64_t cellX = centreX - 1; cellX <= centreX + 1; ++cellX)
        {
            for (int64_t cellY = centreY - 1; cellY <= centreY + 1; ++cellY)
            {
                uint64_t key = KeyOf(cellX, cellY);
                auto first =
                    std::lower_bound(m_Cells.begin(), m_Cells.end(), std::make_pair(key, uint32_t{0}));
                for (auto entry = first; entry != m_Cells.end() && entry->first == key; ++entry)
                    slots.push_back(entry->second);
            }
        }
    }
    std::sort(slots.begin(), slots.end());
}
} // namespace Zenthic3D
