// The server's own script interface: HTTP requests, chat to clients and the "server" namespace
// (identity, rules, bans, shutdown). Every function gets the server as its user data.
#pragma once

namespace Zenthic3D
{
class CBaseServer;

void RegisterServerFunctions(CBaseServer* server);
} // namespace Zenthic3D
