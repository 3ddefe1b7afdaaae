#include <Server/CGTAServer.h>

namespace Zenthic3D
{
CGTAServer::CGTAServer()
{
    SetProtocolVersion(PROTOCOL_VERSION);
    SetRule("Version", VERSION);
}
} // namespace Zenthic3D
