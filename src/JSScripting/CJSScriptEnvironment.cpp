/*
 * Forwards a resource's script files to the owning scripting layer; Destroy marks the environment
 * dead, unroots its global, forgets its resource and drops the resource's reference.
 */
#include <JSScripting/CJSScriptEnvironment.h>
#include <JSScripting/CJSScripting.h>

namespace Zenthic3D
{
CJSScriptEnvironment::CJSScriptEnvironment(CJSScripting* scripting, const char* name)
    : CJSRootHolder(scripting), m_Name(name ? name : "")
{
}

void CJSScriptEnvironment::Destroy()
{
    m_bDestroyed = true;
    m_Global.reset();
    SetResource(nullptr);
    Release();
}

bool CJSScriptEnvironment::DoFile(Stream* stream, const char* fileName)
{
    return GetScripting() && !m_bDestroyed && GetScripting()->DoFile(this, stream, fileName);
}
} // namespace Zenthic3D
