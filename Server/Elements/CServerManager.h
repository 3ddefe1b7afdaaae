// The net object registry of the server: it replicates to the server's clients.
#pragma once

#include <Multiplayer/CNetObjectMgr.h>

namespace Zenthic3D
{
class CBaseServer;

class CServerManager : public CNetObjectMgr
{
public:
    explicit CServerManager(CBaseServer* server);

    CBaseServer* GetServer() const { return m_pServer; }

private:
    CBaseServer* m_pServer;
};
} // namespace Zenthic3D
