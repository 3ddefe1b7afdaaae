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

// Objects whose distance decides whether they stream in to everyone alike.
bool StreamsByDistance(const CNetObject* object)
{
    return object->HasFlags(NETOBJECT_DISTANCE_STREAMING) &&
           !object->HasFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER);
}
} // namespace

int32_t CStreamingGrid::CellOf(float coordinate, float cellSize)
{
    return static_cast<int32_t>(std::floor(coordinate / cellSize));
}

uint32_t CStreamingGrid::BucketOf(int32_t cellX, int32_t cellY) const
{
    uint32_t hash = static_cast<uint32_t>(cellX) * 0x9E3779B1u ^ static_cast<uint32_t>(cellY) * 0x85EBCA77u;
    return (hash ^ (hash >> 15)) & m_BucketMask;
}

void CStreamingGrid::Build(CNetObjectMgr& manager)
{
    m_Positions.clear();
    m_Placed.clear();
    m_Always.clear();
    m_bValid = false;
    // First the positions; the cell size covers the largest stream-in distance, so the 3x3 block of
    // cells around a viewer holds every object that may stream in for it.
    float largest = 0.0f;
    size_t limit = manager.GetSlotLimit();
    for (size_t slot = 0; slot < limit; ++slot)
    {
        CNetObject* object = manager.GetObjectInSlot(slot);
        if (!object || object->GetId() == CNetObject::INVALID_NETWORK_ID)
            continue;
        CVector3D position;
        if (StreamsByDistance(object) && object->GetPosition(position) && IsIndexable(position))
        {
            largest = std::max(largest, object->m_StreamInDistance);
            m_Positions.push_back({static_cast<uint32_t>(slot), position.x, position.y});
        }
        else
            m_Always.push_back(static_cast<uint32_t>(slot));
    }
    if (!(largest <= MAX_CELL_SIZE))
        return;
    m_CellSize = std::max(largest, MIN_CELL_SIZE);
    // Buckets: a power of two at least twice the objects, filled by counting.
    uint32_t buckets = 1;
    while (buckets < 2 * m_Positions.size() + 2)
        buckets <<= 1;
    m_BucketMask = buckets - 1;
    m_BucketStart.assign(buckets + 1, 0);
    for (const tPosition& position : m_Positions)
    {
        tPlaced placed{position.m_Slot, CellOf(position.m_X, m_CellSize), CellOf(position.m_Y, m_CellSize)};
        ++m_BucketStart[BucketOf(placed.m_CellX, placed.m_CellY) + 1];
        m_Placed.push_back(placed);
    }
    for (uint32_t bucket = 0; bucket < buckets; ++bucket)
        m_BucketStart[bucket + 1] += m_BucketStart[bucket];
    m_Entries.resize(m_Placed.size());
    for (const tPlaced& placed : m_Placed)
    {
        uint32_t bucket = BucketOf(placed.m_CellX, placed.m_CellY);
        m_Entries[m_BucketStart[bucket]++] = placed;
    }
    // Filling moved each start to its bucket's end, which is the next bucket's start: shift back.
    for (uint32_t bucket = buckets; bucket > 0; --bucket)
        m_BucketStart[bucket] = m_BucketStart[bucket - 1];
    m_BucketStart[0] = 0;
    m_bValid = true;
}

void CStreamingGrid::Collect(const CVector3D* viewer, std::vector<uint32_t>& slots) const
{
    slots.assign(m_Always.begin(), m_Always.end());
    // Without a usable position the viewer gets nothing by distance.
    if (viewer && IsIndexable(*viewer))
    {
        int32_t centreX = CellOf(viewer->x, m_CellSize);
        int32_t centreY = CellOf(viewer->y, m_CellSize);
        // Neighbouring cells may share a bucket: each bucket is read once.
        uint32_t visited[9];
        size_t visitedCount = 0;
        for (int32_t cellX = centreX - 1; cellX <= centreX + 1; ++cellX)
        {
            for (int32_t cellY = centreY - 1; cellY <= centreY + 1; ++cellY)
            {
                uint32_t bucket = BucketOf(cellX, cellY);
                if (std::find(visited, visited + visitedCount, bucket) != visited + visitedCount)
                    continue;
                visited[visitedCount++] = bucket;
                for (uint32_t entry = m_BucketStart[bucket]; entry < m_BucketStart[bucket + 1]; ++entry)
                {
                    const tPlaced& placed = m_Entries[entry];
                    if (std::abs(placed.m_CellX - centreX) <= 1 && std::abs(placed.m_CellY - centreY) <= 1)
                        slots.push_back(placed.m_Slot);
                }
            }
        }
    }
    std::sort(slots.begin(), slots.end());
}
} // namespace Zenthic3D
