#include <Engine/CModuleWrapper.h>

namespace Zenthic3D
{
void DetachModuleWrapper(CModuleWrapper* wrapper)
{
    wrapper->Detach();
}

uint32_t CModuleWrapper::ReleaseWrapperRef()
{
    uint32_t count = --m_RefCount;
    if (count == 0)
        delete this;
    return count;
}

VornModule::tResult CModuleWrapper::Answer(const VornModule::tUUID& id, void** out, const tAnswer* answers,
                                           int count)
{
    if (!out)
        return VornModule::RESULT_NULL_POINTER;
    *out = nullptr;
    if (id == IID_ENGINE_WRAPPER)
    {
        *out = this;
        return VornModule::RESULT_OK;
    }
    for (int index = 0; index < count; ++index)
    {
        if (id == *answers[index].m_pID && answers[index].m_pInterface)
        {
            answers[index].m_pInterface->AddRef();
            *out = answers[index].m_pInterface;
            return VornModule::RESULT_OK;
        }
    }
    return VornModule::RESULT_NOT_FOUND;
}
} // namespace Zenthic3D
