// The scripts of one resource in one language.
#pragma once

namespace Zenthic3D
{
class CResource;
class Stream;

class CScriptEnvironment
{
public:
    explicit CScriptEnvironment(CResource* resource) : m_pResource(resource) {}
    virtual ~CScriptEnvironment() = default;
    CScriptEnvironment(const CScriptEnvironment&) = delete;
    CScriptEnvironment& operator=(const CScriptEnvironment&) = delete;

    virtual void Destroy() = 0;
    // Compiles and runs one script file; false when it failed (the binding has reported why).
    virtual bool DoFile(Stream* stream, const char* fileName) = 0;

    CResource* GetResource() const { return m_pResource; }

private:
    CResource* m_pResource;
};
} // namespace Zenthic3D
