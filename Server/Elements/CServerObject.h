// A movable object placed in the world. Distance streams it; nobody simulates it on the server's
// behalf, so it gets no syncer of its own accord and sends no sync.
#pragma once

#include <Server/Elements/CServerPhysical.h>

namespace Zenthic3D
{
class CServerObject : public CServerPhysical
{
public:
    explicit CServerObject(CGTAServerManager* manager);
};
} // namespace Zenthic3D
