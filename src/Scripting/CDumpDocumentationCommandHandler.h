// "dumpdoc": writes the whole script API as XML files into the server's "Documentation" folder.
#pragma once

#include <Scripting/CCommandHandler.h>

namespace Zenthic3D
{
class CResourceMgr;

class CDumpDocumentationCommandHandler : public CCommandHandler
{
public:
    explicit CDumpDocumentationCommandHandler(CResourceMgr* resourceMgr) : m_pResourceMgr(resourceMgr) {}

    void Execute(const char* command, const char* parameters, CBaseObject* client) override;

private:
    CResourceMgr* m_pResourceMgr;
};
} // namespace Zenthic3D
