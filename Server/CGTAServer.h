// The server of the served games, built on the generic server.
#pragma once

#include <Server/CBaseServer.h>

#include <Engine/Version.h>

namespace Zenthic3D
{
class CGTAServer : public CBaseServer
{
public:
    static constexpr const char* VERSION = VORN_SERVER_VERSION;

    CGTAServer();
};
} // namespace Zenthic3D
