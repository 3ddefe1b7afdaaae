#include <Server/Elements/CServerManager.h>

#include <Server/CBaseServer.h>

namespace Zenthic3D
{
CServerManager::CServerManager(CBaseServer* server)
    : CNetObjectMgr(server->GetResourceMgr(), &server->GetNetMachines()), m_pServer(server)
{
}
} // namespace Zenthic3D
