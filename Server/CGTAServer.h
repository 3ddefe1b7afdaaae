// The server of the served games, built on the generic server.
#pragma once

#include "CBaseServer.h"

#include <Engine/Version.h>

class CGTAServer : public CBaseServer
{
public:
    static constexpr const char* VERSION = VORN_SERVER_VERSION;

    CGTAServer();
};
