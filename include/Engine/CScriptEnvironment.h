// The scripts of one resource in one language.
#pragma once

namespace Zenthic3D
{
class CResource;
class Stream;

class CScriptEnvironment
{
public:
    CScriptEnvironment() = default;
    virtual ~CScriptEnvironment() = default;
    CScriptEnvironment(const CScriptEnvironment&) = delete;
    CScriptEnvironment& operator=(const CScriptEnvironment&) = delete;

    virtual void Destroy() = 0;
    // Compiles and runs one script file; false when it failed (the binding has reported why).
    virtual bool DoFile(Stream* stream, const char* fileName) = 0;

    // The resource whose scripts run here; native calls made by them act on its behalf.
    CResource* GetResource() const { return m_pResource; }
    void SetResource(CResource* resource)
    {
        m_bResourceGone = m_bResourceGone || (m_pResource && !resource);
        m_pResource = resource;
    }
    // Code that still runs after its resource let the environment go (a script that stopped its own
    // resource) may call no native: a call without a resource acts as the host.
    bool MayCallNatives() const { return !m_bResourceGone; }
    static constexpr const char* RESOURCE_GONE_ERROR = "the resource of this script has stopped";

private:
    CResource* m_pResource = nullptr;
    bool m_bResourceGone = false;
};
} // namespace Zenthic3D
