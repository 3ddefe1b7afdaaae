// A registered script class: methods, properties, a parent and the constructor, clone, move and
// toString entries.
#pragma once

#include <Engine/CModuleLink.h>
#include <Engine/ReflectedFunction.h>
#include <Engine/ReflectedProperty.h>
#include <Engine/ReflectedUserData.h>

#include <memory>
#include <string>
#include <vector>

namespace Zenthic3D
{
class ReflectedClass : public ReflectedUserData
{
public:
    // A special entry: the function and the user data handed to it.
    struct Entry
    {
        ScriptFunction m_Function;
        void* m_pUserData = nullptr;
    };

    ReflectedClass(const char* name, ReflectedClass* parent) : m_Name(name), m_pParent(parent) {}

    const std::string& GetName() const { return m_Name; }
    ReflectedClass* GetParent() const { return m_pParent; }
    // True for this class and every class derived from it.
    bool IsA(const ReflectedClass* ancestor) const;

    ReflectedFunction* RegisterFunction(const char* name, const char* mask, NativeCallback callback,
                                        void* userData = nullptr, bool obsolete = false);
    ReflectedProperty* AddProperty(void* userData, const char* name, uint8_t type, NativeCallback getter,
                                   NativeCallback setter = nullptr, bool obsolete = false);
    // The constructor takes the class's name.
    void RegisterConstructor(const char* mask, NativeCallback callback, void* userData = nullptr);
    // Searches this class, then each ancestor; sets "Property %s not found." when none has it.
    ReflectedProperty* GetProperty(const char* name) const;

    const std::vector<std::unique_ptr<ReflectedFunction>>& GetFunctions() const { return m_Functions; }
    const std::vector<std::unique_ptr<ReflectedProperty>>& GetProperties() const { return m_Properties; }

    void Clear();

    Entry m_Constructor;
    Entry m_Clone;
    Entry m_Move;
    Entry m_ToString;

    // Made through the module interface: a module may clear it and give it to its objects.
    bool m_bFromModule = false;
    // The script machines have defined it: modules can no longer change it.
    bool m_bSealed = false;
    CModuleLink m_ModuleLink;

private:
    std::string m_Name;
    ReflectedClass* m_pParent;
    std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
    std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
};
} // namespace Zenthic3D
