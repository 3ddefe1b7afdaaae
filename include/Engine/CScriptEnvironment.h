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
    void SetResource(CResource* resource) { m_pResource = resource; }

private:
    CResource* m_pResource = nullptr;
};
} // namespace Zenthic3D
