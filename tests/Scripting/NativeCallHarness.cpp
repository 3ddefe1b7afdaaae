#include "NativeCallHarness.h"

#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentValue.h>
#include <Engine/LastError.h>
#include <Engine/Mathematics/CVector2D.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Engine/ReflectedClass.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

namespace Zenthic3D
{
bool CRecordingFunction::Call(const CArgumentArray& arguments, CReturnValue* result)
{
    m_Calls.push_back(Describe(arguments));
    return m_Body ? m_Body(arguments, result) : true;
}

std::string Describe(const CArgument* argument)
{
    if (!argument)
        return "none";
    std::ostringstream text;
    switch (argument->GetType())
    {
    case ARGUMENT_NIL:
        return "nil";
    case ARGUMENT_UNDEFINED:
        return "undefined";
    case ARGUMENT_BOOLEAN:
        return argument->ToBoolean() ? "b:true" : "b:false";
    case ARGUMENT_STRING:
    {
        size_t length = 0;
        const char* s = argument->ToString(&length);
        return "s:" + std::string(s, length);
    }
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER:
    {
        int64_t v = 0;
        argument->ToNumber(v);
        text << (argument->GetType() == ARGUMENT_INTEGER ? "i:" : "l:") << v;
        return text.str();
    }
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE:
    {
        double v = 0;
        argument->ToNumber(v);
        text << (argument->GetType() == ARGUMENT_FLOAT ? "f:" : "d:") << v;
        return text.str();
    }
    case ARGUMENT_VECTOR2D:
    {
        CVector2D v;
        argument->ToVector2D(v);
        text << "v2:(" << v.x << "," << v.y << ")";
        return text.str();
    }
    case ARGUMENT_VECTOR3D:
    {
        CVector3D v;
        argument->ToVector3D(v);
        text << "v3:(" << v.x << "," << v.y << "," << v.z << ")";
        return text.str();
    }
    case ARGUMENT_OBJECT:
    case ARGUMENT_NETOBJECT:
    {
        CBaseObject* object = argument->ToObject();
        ReflectedClass* c = object ? object->GetReflectedClass() : nullptr;
        return "o:" + (c ? c->GetName() : std::string("?"));
    }
    case ARGUMENT_FUNCTION:
        return "fn";
    case ARGUMENT_ARRAY:
    {
        auto* array = static_cast<const CArgumentArray*>(argument);
        text << "a[";
        for (size_t i = 0; i < array->GetCount(); ++i)
            text << (i ? "," : "") << Describe(array->GetAt(i));
        text << "]";
        return text.str();
    }
    default:
        text << "tag" << static_cast<int>(argument->GetType());
        return text.str();
    }
}

std::vector<std::string> Describe(const CArgumentArray& arguments)
{
    std::vector<std::string> result;
    for (size_t i = 0; i < arguments.GetCount(); ++i)
        result.push_back(Describe(arguments.GetAt(i)));
    return result;
}

std::string DescribeValue(const CArgument* argument)
{
    if (argument && argument->IsDictionary())
    {
        std::map<std::string, std::string> entries;
        for (const auto& entry : *static_cast<const CArgumentMap*>(argument))
            entries[entry.first] = DescribeValue(entry.second);
        std::string text = "m{";
        for (const auto& entry : entries)
            text += entry.first + "=" + entry.second + ",";
        return text + "}";
    }
    if (argument && argument->IsArray())
    {
        auto* array = static_cast<const CArgumentArray*>(argument);
        std::string text = "a[";
        for (size_t i = 0; i < array->GetCount(); ++i)
            text += (i ? "," : "") + DescribeValue(array->GetAt(i));
        return text + "]";
    }
    if (argument && argument->GetType() == ARGUMENT_BYTES)
    {
        auto* bytes = static_cast<const CArgumentBytes*>(argument);
        return "y:" + std::string(reinterpret_cast<const char*>(bytes->GetData()), bytes->GetLength());
    }
    return Describe(argument);
}

namespace
{
// Splits "a.b.c" into namespaces and the last name; "Class:method" names a class member.
const ReflectedNamespace* Walk(const ReflectedNamespace* ns, std::string& path)
{
    size_t dot;
    while ((dot = path.find('.')) != std::string::npos)
    {
        std::string child = path.substr(0, dot);
        const ReflectedNamespace* next = nullptr;
        for (const auto& candidate : ns->GetNamespaces())
        {
            if (candidate->GetName() == child)
                next = candidate.get();
        }
        if (!next)
            return nullptr;
        ns = next;
        path = path.substr(dot + 1);
    }
    return ns;
}

const ReflectedClass* FindClass(const ReflectedNamespace* ns, const std::string& name)
{
    for (const auto& c : ns->GetClasses())
    {
        if (c->GetName() == name)
            return c.get();
    }
    for (const auto& child : ns->GetNamespaces())
    {
        if (const ReflectedClass* c = FindClass(child.get(), name))
            return c;
    }
    return nullptr;
}

CallOutcome Run(CScripting& scripting, const ScriptFunction& function, void* userData,
                const CArgumentArray& arguments, CBaseObject* receiver, CResource* resource)
{
    CNativeState state(&scripting, resource, &arguments, receiver);
    CallOutcome outcome;
    outcome.m_bSuccess = function.Call(&state, static_cast<int>(arguments.GetCount()), userData);
    EXPECT_NE(outcome.m_bSuccess, state.m_bHasError)
        << "result and error flag disagree in " << function.GetName();
    if (!outcome.m_bSuccess)
        outcome.m_Error = GetLastError();
    // Assigning a raw pointer to a Strong takes a reference of its own.
    if (state.m_RVal.GetCount() > 0)
        outcome.m_pResult = state.m_RVal.GetAt(0);
    outcome.m_Result = outcome.m_pResult ? Describe(outcome.m_pResult.Get()) : "none";
    return outcome;
}
} // namespace

CallOutcome CallNative(CScripting& scripting, const char* path, const CArgumentArray& arguments,
                       CBaseObject* receiver, CResource* resource)
{
    std::string name = path;
    size_t colon = name.find(':');
    if (colon != std::string::npos)
    {
        const ReflectedClass* c = FindClass(&scripting.m_Global, name.substr(0, colon));
        std::string method = name.substr(colon + 1);
        for (; c; c = c->GetParent())
        {
            for (const auto& f : c->GetFunctions())
            {
                if (f->m_Function.GetName() == method)
                    return Run(scripting, f->m_Function, f->m_pUserData, arguments, receiver, resource);
            }
        }
        ADD_FAILURE() << "no method " << path;
        return {};
    }
    const ReflectedNamespace* ns = Walk(&scripting.m_Global, name);
    for (const auto& f : ns ? ns->GetFunctions() : scripting.m_Global.GetFunctions())
    {
        if (ns && f->m_Function.GetName() == name)
            return Run(scripting, f->m_Function, f->m_pUserData, arguments, receiver, resource);
    }
    ADD_FAILURE() << "no function " << path;
    return {};
}

namespace
{
const ReflectedProperty* FindProperty(CScripting& scripting, const char* path)
{
    std::string name = path;
    size_t colon = name.find(':');
    if (colon != std::string::npos)
    {
        const ReflectedClass* c = FindClass(&scripting.m_Global, name.substr(0, colon));
        return c ? c->GetProperty(name.substr(colon + 1).c_str()) : nullptr;
    }
    const ReflectedNamespace* ns = Walk(&scripting.m_Global, name);
    for (const auto& p : ns ? ns->GetProperties() : scripting.m_Global.GetProperties())
    {
        if (ns && p->m_Name == name)
            return p.get();
    }
    return nullptr;
}
} // namespace

CallOutcome GetProperty(CScripting& scripting, const char* path, CBaseObject* receiver)
{
    const ReflectedProperty* property = FindProperty(scripting, path);
    if (!property)
    {
        ADD_FAILURE() << "no property " << path;
        return {};
    }
    return Run(scripting, property->m_Getter, property->m_pUserData, CArgumentArray(), receiver, nullptr);
}

CallOutcome SetProperty(CScripting& scripting, const char* path, const CArgumentArray& value,
                        CBaseObject* receiver)
{
    const ReflectedProperty* property = FindProperty(scripting, path);
    if (!property)
    {
        ADD_FAILURE() << "no property " << path;
        return {};
    }
    return Run(scripting, property->m_Setter, property->m_pUserData, value, receiver, nullptr);
}

CallOutcome Construct(CScripting& scripting, const char* className, const CArgumentArray& arguments)
{
    const ReflectedClass* c = FindClass(&scripting.m_Global, className);
    if (!c)
    {
        ADD_FAILURE() << "no class " << className;
        return {};
    }
    return Run(scripting, c->m_Constructor.m_Function, c->m_Constructor.m_pUserData, arguments, nullptr,
               nullptr);
}

CBaseObject* ResultObject(const CallOutcome& outcome)
{
    return outcome.m_pResult && outcome.m_pResult->IsObject() ? outcome.m_pResult->ToObject() : nullptr;
}
} // namespace Zenthic3D
