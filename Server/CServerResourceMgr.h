// The server's resource manager: resources run their server-side scripts and publish their client
// files, and script command handlers and key binds receive the issuing client.
#pragma once

#include <CResourceMgr.h>

class CServerResourceMgr : public Zenthic3D::CResourceMgr
{
public:
    CServerResourceMgr();
};
