// The slot in an engine object that holds its native-module wrapper while one exists; the object's
// death detaches the wrapper (CModuleWrapper).
#pragma once

namespace Zenthic3D
{
class CModuleWrapper;
void DetachModuleWrapper(CModuleWrapper* wrapper);

class CModuleLink
{
public:
    CModuleLink() = default;
    CModuleLink(const CModuleLink&) = delete;
    CModuleLink& operator=(const CModuleLink&) = delete;
    ~CModuleLink()
    {
        if (m_pWrapper)
            DetachModuleWrapper(m_pWrapper);
    }

    CModuleWrapper* Get() const { return m_pWrapper; }
    void Set(CModuleWrapper* wrapper) { m_pWrapper = wrapper; }

private:
    CModuleWrapper* m_pWrapper = nullptr;
};
} // namespace Zenthic3D
