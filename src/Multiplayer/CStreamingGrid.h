// A grid over the ground plane of the objects that stream in by distance, rebuilt once per streaming
// pass, so that a client's pass looks only at the objects near its player. It only narrows the
// candidates: every candidate still goes through the full stream-in rules, in slot order.
#pragma once

#include <cstdint>
#include <vector>

namespace Zenthic3D
{
class CNetObjectMgr;
class CVector3D;

class CStreamingGrid
{
public:
    // Indexes the manager's registered objects; what cannot be placed in a cell (no distance
    // streaming, kept for its syncer, no or a far-off position) is listed to be checked always.
    void Build(CNetObjectMgr& manager);
    // Until the next build the positions may no longer be what the grid saw.
    void Invalidate() { m_bValid = false; }
    bool IsValid() const { return m_bValid; }
    // The slots, ascending, of every object that may stream in for a viewer at the position (null when
    // the viewer's distance to anything is unknown).
    void Collect(const CVector3D* viewer, std::vector<uint32_t>& slots) const;

private:
    struct tPosition
    {
        uint32_t m_Slot;
        float m_X;
        float m_Y;
    };
    struct tPlaced
    {
        uint32_t m_Slot;
        int32_t m_CellX;
        int32_t m_CellY;
    };

    static int32_t CellOf(float coordinate, float cellSize);
    uint32_t BucketOf(int32_t cellX, int32_t cellY) const;

    // Cells hash into buckets; a bucket's entries are stored together, each with its own cell. The
    // vectors keep their room from pass to pass.
    std::vector<tPosition> m_Positions;
    std::vector<tPlaced> m_Placed;
    std::vector<uint32_t> m_BucketStart;
    std::vector<tPlaced> m_Entries;
    std::vector<uint32_t> m_Always;
    uint32_t m_BucketMask = 0;
    float m_CellSize = 0.0f;
    bool m_bValid = false;
};
} // namespace Zenthic3D
