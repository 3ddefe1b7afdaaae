#include "CGTAServer.h"

CGTAServer::CGTAServer()
{
    SetProtocolVersion(PROTOCOL_VERSION);
    SetRule("Version", VERSION);
}
