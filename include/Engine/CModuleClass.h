// What a native module sees of a registered script class (IReflectedClass). Cached in the class's
// module link; detached when the class is destroyed.
#pragma once

#include <Engine/CModuleWrapper.h>

namespace Zenthic3D
{
class ReflectedClass;

class CModuleClass final : public CModuleWrapper, public VornModule::IReflectedClass
{
public:
    // The class's wrapper with one more reference, made on first request; null for no class.
    static CModuleClass* Get(ReflectedClass* reflectedClass);
    // The class behind an interface the engine handed out, or null.
    static ReflectedClass* ToClass(VornModule::IUnknown* unknown);

    void Detach() override { m_pClass = nullptr; }

    VornModule::tResult GetInterface(const VornModule::tUUID& id, void** out) override;
    MODULE_WRAPPER_REFCOUNT

    const char* GetName() override;
    VornModule::tResult Clear() override;
    bool IsA(VornModule::IReflectedClass* other) override;
    VornModule::tResult RegisterConstructor(const char* mask, VornModule::tNativeCallback callback,
                                            void* user) override;
    VornModule::tResult RegisterClone(VornModule::tNativeCallback callback, void* user) override;
    VornModule::tResult RegisterMove(VornModule::tNativeCallback callback, void* user) override;
    VornModule::tResult RegisterToString(VornModule::tNativeCallback callback, void* user) override;
    VornModule::tResult RegisterFunction(const char* name, const char* mask,
                                         VornModule::tNativeCallback callback, void* user) override;
    VornModule::tResult AddProperty(void* user, const char* name, uint8_t type,
                                    VornModule::tNativeCallback getter,
                                    VornModule::tNativeCallback setter) override;

private:
    explicit CModuleClass(ReflectedClass* reflectedClass) : m_pClass(reflectedClass) {}
    ~CModuleClass() override;

    // Why a change to the class is refused now, or RESULT_OK.
    VornModule::tResult CheckChangeable(bool ownEntry) const;
    VornModule::tResult SetEntry(int which, const char* name, const char* mask,
                                 VornModule::tNativeCallback callback, void* user);

    ReflectedClass* m_pClass;
};
} // namespace Zenthic3D
