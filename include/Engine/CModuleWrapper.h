// The interface wrappers native modules see in place of engine objects. An engine object makes its
// wrapper on first request and keeps it in its CModuleLink; the wrapper's count is a plain counter
// (modules run on the main thread). A counted engine object is held by its wrapper; any engine object
// that dies first detaches the wrapper, which from then on answers without touching it.
#pragma once

#include <Engine/CModuleLink.h>

#include <VornModule/VornModule.h>

#include <cstdint>

namespace Zenthic3D
{
class CModuleWrapper
{
public:
    CModuleWrapper() = default;
    CModuleWrapper(const CModuleWrapper&) = delete;
    CModuleWrapper& operator=(const CModuleWrapper&) = delete;
    virtual ~CModuleWrapper() = default;

    // The engine object is going away.
    virtual void Detach() = 0;

    // The wrapper behind an interface pointer when it is one of the engine's own (of type T); null for
    // null, for another kind of wrapper and for an implementation that is not the engine's.
    template <class T> static T* From(VornModule::IUnknown* unknown)
    {
        if (!unknown)
            return nullptr;
        void* wrapper = nullptr;
        if (unknown->GetInterface(IID_ENGINE_WRAPPER, &wrapper) != VornModule::RESULT_OK || !wrapper)
            return nullptr;
        return dynamic_cast<T*>(static_cast<CModuleWrapper*>(wrapper));
    }

protected:
    // Answered by every engine wrapper with its CModuleWrapper, without raising the count.
    static constexpr VornModule::tUUID IID_ENGINE_WRAPPER = {0x5a454e5448494333ULL, 0x445752415050ULL};

    // The wrapper an engine object keeps in `link`, with one more reference; else a new one from `make`,
    // kept there.
    template <class TWrapper, class TMake> static TWrapper* Cached(CModuleLink& link, TMake make)
    {
        if (CModuleWrapper* cached = link.Get())
        {
            auto* wrapper = static_cast<TWrapper*>(cached);
            wrapper->AddRef();
            return wrapper;
        }
        TWrapper* wrapper = make();
        link.Set(wrapper);
        return wrapper;
    }

    uint32_t AddWrapperRef() { return ++m_RefCount; }
    // Deletes the wrapper at 0.
    uint32_t ReleaseWrapperRef();
    // The engine-wrapper id, then the ids of `interfaces` in order (each paired with the interface
    // pointer to hand out, null when this object does not answer it now).
    struct tAnswer
    {
        const VornModule::tUUID* m_pID;
        VornModule::IUnknown* m_pInterface;
    };
    VornModule::tResult Answer(const VornModule::tUUID& id, void** out, const tAnswer* answers, int count);

private:
    uint32_t m_RefCount = 1;
};

// Implements the three IUnknown operations for a wrapper of several interfaces.
#define MODULE_WRAPPER_REFCOUNT                                                                              \
    uint32_t AddRef() override                                                                               \
    {                                                                                                        \
        return AddWrapperRef();                                                                              \
    }                                                                                                        \
    uint32_t Release() override                                                                              \
    {                                                                                                        \
        return ReleaseWrapperRef();                                                                          \
    }

} // namespace Zenthic3D
