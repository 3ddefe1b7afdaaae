// A building placed in the world. Distance streams it; it never moves, so it gets no syncer of its own
// accord and sends no sync.
#pragma once

#include <Server/Elements/CServerEntity.h>

namespace Zenthic3D
{
class CServerBuilding : public CServerEntity
{
public:
    explicit CServerBuilding(CGTAServerManager* manager);
};
} // namespace Zenthic3D
