// Drives registered functions exactly as a language binding does: values in, a native call frame,
// the first result or the error text out.
#pragma once

#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentFunction.h>
#include <Engine/CFunction.h>
#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Engine/Strong.h>

#include <functional>
#include <string>
#include <vector>

namespace Zenthic3D
{
// A C++ function value that records every call and may run a body.
class CRecordingFunction : public CFunction
{
public:
    using Body = std::function<bool(const CArgumentArray& arguments, CReturnValue* result)>;
    explicit CRecordingFunction(Body body = nullptr) : m_Body(std::move(body)) {}

    bool Call(const CArgumentArray& arguments, CReturnValue* result) override;

    // Each call's arguments in the Describe notation.
    std::vector<std::vector<std::string>> m_Calls;
    Body m_Body;
};

// "nil", "undefined", "b:true", "i:5", "l:5", "f:1.5", "d:1.5", "s:text", "v2:(1,2)", "v3:(1,2,3)",
// "o:<class name or ?>", "fn", "a[...]".
std::string Describe(const CArgument* argument);
std::vector<std::string> Describe(const CArgumentArray& arguments);
// The same with maps as "m{key=value,...}" in key order and byte strings as "y:" and their bytes.
std::string DescribeValue(const CArgument* argument);

inline void AddValue(CArgumentArray& a, int32_t v)
{
    a.AddNumber(v);
}
inline void AddValue(CArgumentArray& a, int64_t v)
{
    a.AddNumber(v);
}
inline void AddValue(CArgumentArray& a, float v)
{
    a.AddNumber(v);
}
inline void AddValue(CArgumentArray& a, double v)
{
    a.AddNumber(v);
}
inline void AddValue(CArgumentArray& a, bool v)
{
    a.AddBoolean(v);
}
inline void AddValue(CArgumentArray& a, const char* v)
{
    a.AddString(v);
}
inline void AddValue(CArgumentArray& a, const std::string& v)
{
    a.AddString(v.data(), v.size());
}
inline void AddValue(CArgumentArray& a, std::nullptr_t)
{
    a.AddNull();
}
inline void AddValue(CArgumentArray& a, CBaseObject* v)
{
    a.AddObject(v);
}
inline void AddValue(CArgumentArray& a, CFunction* v)
{
    a.Append(new CArgumentFunction(v));
}
inline void AddValue(CArgumentArray& a, CRecordingFunction* v)
{
    a.Append(new CArgumentFunction(v));
}
// Takes over the reference.
inline void AddValue(CArgumentArray& a, CArgument* v)
{
    a.Append(v);
}

template <class... Values> CArgumentArray Args(Values&&... values)
{
    CArgumentArray arguments;
    (AddValue(arguments, std::forward<Values>(values)), ...);
    return arguments;
}

struct CallOutcome
{
    bool m_bSuccess = false;
    std::string m_Error;
    Strong<CArgument> m_pResult;
    // Describe() of the first result, or "none".
    std::string m_Result;
};

// Finds "name" or "ns.name" (or a method "Class:name") in the registry and calls it.
CallOutcome CallNative(CScripting& scripting, const char* path, const CArgumentArray& arguments,
                       CBaseObject* receiver = nullptr, CResource* resource = nullptr);
// Runs a property getter (or setter with one value).
CallOutcome GetProperty(CScripting& scripting, const char* path, CBaseObject* receiver = nullptr);
CallOutcome SetProperty(CScripting& scripting, const char* path, const CArgumentArray& value,
                        CBaseObject* receiver = nullptr);
// Constructs through the class constructor with arguments.
CallOutcome Construct(CScripting& scripting, const char* className, const CArgumentArray& arguments);
// The object a CallOutcome's result holds, or null.
CBaseObject* ResultObject(const CallOutcome& outcome);
} // namespace Zenthic3D
