#include "CServerResourceMgr.h"

CServerResourceMgr::CServerResourceMgr()
{
    SetServer(true);
    GetCommandHandlers().SetClientArgument(true);
    GetKeyBinds().SetClientArgument(true);
}
