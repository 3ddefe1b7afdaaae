// A node of the script API tree: functions, properties, classes and child namespaces, in
// registration order.
#pragma once

#include <Engine/CModuleLink.h>
#include <Engine/ReflectedClass.h>

#include <memory>
#include <string>
#include <vector>

namespace Zenthic3D
{
class ReflectedNamespace
{
public:
    explicit ReflectedNamespace(const char* name) : m_Name(name) {}

    const std::string& GetName() const { return m_Name; }
    // A second name the bindings expose the namespace under as well; empty when there is none.
    const std::string& GetAlternateName() const { return m_AlternateName; }
    void SetAlternateName(const char* name) { m_AlternateName = name; }

    ReflectedFunction* RegisterFunction(const char* name, const char* mask, NativeCallback callback,
                                        void* userData = nullptr, bool obsolete = false);
    ReflectedProperty* AddProperty(void* userData, const char* name, uint8_t type, NativeCallback getter,
                                   NativeCallback setter = nullptr, bool obsolete = false);
    // The existing child of that name, or a new one.
    ReflectedNamespace* AddNamespace(const char* name);
    // Names are not checked for duplicates.
    ReflectedClass* NewClass(const char* name, ReflectedClass* parent = nullptr);

    const std::vector<std::unique_ptr<ReflectedFunction>>& GetFunctions() const { return m_Functions; }
    const std::vector<std::unique_ptr<ReflectedProperty>>& GetProperties() const { return m_Properties; }
    const std::vector<std::unique_ptr<ReflectedClass>>& GetClasses() const { return m_Classes; }
    const std::vector<std::unique_ptr<ReflectedNamespace>>& GetNamespaces() const { return m_Namespaces; }

    // Releases everything registered below this namespace.
    void Clear();

    // Filled by NewClass for the classes the engine itself converts values to and from.
    ReflectedClass* m_pStreamClass = nullptr;
    ReflectedClass* m_pMatrix4x4Class = nullptr;
    ReflectedClass* m_pVec2Class = nullptr;
    ReflectedClass* m_pVec3Class = nullptr;

    // Made for a native module: the module may clear it.
    bool m_bFromModule = false;
    // The script machines have exposed the tree: modules can no longer change it.
    bool m_bSealed = false;
    CModuleLink m_ModuleLink;
    // Seals this namespace and everything below it.
    void Seal();

private:
    std::string m_Name;
    std::string m_AlternateName;
    std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
    std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
    std::vector<std::unique_ptr<ReflectedClass>> m_Classes;
    std::vector<std::unique_ptr<ReflectedNamespace>> m_Namespaces;
};
} // namespace Zenthic3D
