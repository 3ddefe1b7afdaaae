// A grid over the ground plane of the objects that stream in by distance, rebuilt once per streaming
// pass, so that a client's pass looks only at the objects near its player. It only narrows the
// candidates: every candidate still goes through the full stream-in rules, in slot order.
#pragma once

#include <cstdint>
#include <utility>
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
    static int64_t CellOf(float coordinate, float cellSize);
    static uint64_t KeyOf(int64_t cellX, int64_t cellY);

    // (cell key, slot), sorted by key then slot.
    std::vector<std::pair<uint64_t, uint32_t>> m_Cells;
    std::vector<uint32_t> m_Always;
    float m_CellSize = 0.0f;
    bool m_bValid = false;
};
} // namespace Zenthic3D
