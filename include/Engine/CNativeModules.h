// The native modules loaded at start-up, in load order: opens each shared object, has it register its
// part of the script API through a fresh module interface, and at shutdown calls each module's
// UnregisterModule before closing the libraries. Owned by the resource manager.
#pragma once

#include <string>
#include <vector>

namespace Zenthic3D
{
class CScripting;

class CNativeModules
{
public:
    explicit CNativeModules(CScripting* scripting) : m_pScripting(scripting) {}
    ~CNativeModules() { UnloadAll(); }
    CNativeModules(const CNativeModules&) = delete;
    CNativeModules& operator=(const CNativeModules&) = delete;

    // Loads "<src>.so" (resolved as dlopen resolves it) and registers it; false, with the failure
    // logged, when the library does not open, lacks "RegisterModule" or reports an error while
    // registering.
    bool Load(const char* src);
    // UnregisterModule of every module that exports it, in load order, then every library closes.
    void UnloadAll();
    size_t GetCount() const { return m_Modules.size(); }

private:
    struct tModule
    {
        std::string m_Name;
        void* m_pLibrary;
        void* m_pNamespace;
        void* m_pRegistration;
        void (*m_pUnregister)(void* registration);
    };

    // Forgets every callback into the library (the registry's, module functions', destructors') and
    // closes it.
    void Close(void* library, const void* registerAddress);

    CScripting* m_pScripting;
    std::vector<tModule> m_Modules;
};
} // namespace Zenthic3D
