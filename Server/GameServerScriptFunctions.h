// The game server's script interface: the world's clock and weather, camera fades, GTA IV's sessions, the
// game members of "Client" and "server", and the game constants.
#pragma once

namespace Zenthic3D
{
class CGTAServer;

void RegisterGameServerFunctions(CGTAServer* server);
} // namespace Zenthic3D
