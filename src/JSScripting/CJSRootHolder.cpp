/*
 * Registers each holder with its machine when constructed; destruction or Detach unlinks it, and
 * Detach also releases the roots and forgets the machine.
 */
#include <JSScripting/CJSRootHolder.h>
#include <JSScripting/CJSScripting.h>

namespace Zenthic3D
{
CJSRootHolder::CJSRootHolder(CJSScripting* scripting) : m_pScripting(scripting)
{
    m_pScripting->LinkHolder(this);
}

CJSRootHolder::~CJSRootHolder()
{
    if (m_pScripting)
        m_pScripting->UnlinkHolder(this);
}

void CJSRootHolder::Detach()
{
    m_pScripting->UnlinkHolder(this);
    m_pScripting = nullptr;
    ReleaseRoots();
}
} // namespace Zenthic3D
