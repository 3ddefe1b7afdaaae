// The server of the served games, built on the generic server.
#pragma once

#include "CBaseServer.h"

class CGTAServer : public CBaseServer
{
public:
    static constexpr const char* VERSION = "1.6.2";

    CGTAServer();
};
