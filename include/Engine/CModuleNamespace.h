// What a native module sees of a namespace of the script API (IReflectedNamespace). Cached in the
// namespace's module link; detached when the namespace is destroyed.
#pragma once

#include <Engine/CModuleWrapper.h>

namespace Zenthic3D
{
class ReflectedNamespace;

class CModuleNamespace final : public CModuleWrapper, public VornModule::IReflectedNamespace
{
public:
    // The namespace's wrapper with one more reference, made on first request; null for none.
    static CModuleNamespace* Get(ReflectedNamespace* ns);
    // The namespace behind an interface the engine handed out, or null.
    static ReflectedNamespace* ToNamespace(VornModule::IUnknown* unknown);
    // The child of that name, made (and marked as a module's) when absent; null when the namespace is
    // sealed and has no such child.
    static ReflectedNamespace* AddChild(ReflectedNamespace* ns, const char* name);

    void Detach() override { m_pNamespace = nullptr; }

    VornModule::tResult GetInterface(const VornModule::tUUID& id, void** out) override;
    MODULE_WRAPPER_REFCOUNT

    VornModule::tResult Clear() override;
    VornModule::tResult GetNamespace(const char* name, VornModule::IReflectedNamespace** out) override;
    VornModule::tResult AddNamespace(const char* name, VornModule::IReflectedNamespace** out) override;
    VornModule::tResult RegisterFunction(const char* name, const char* mask,
                                         VornModule::tNativeCallback callback, void* user) override;
    VornModule::tResult AddProperty(void* user, const char* name, uint8_t type,
                                    VornModule::tNativeCallback getter,
                                    VornModule::tNativeCallback setter) override;
    VornModule::tResult NewClass(VornModule::IReflectedClass** out, const char* name,
                                 VornModule::IReflectedClass* parent) override;
    const char* GetName() override;

private:
    explicit CModuleNamespace(ReflectedNamespace* ns) : m_pNamespace(ns) {}
    ~CModuleNamespace() override;

    ReflectedNamespace* m_pNamespace;
};
} // namespace Zenthic3D
