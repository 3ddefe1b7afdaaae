#include <Engine/CArgumentFunction.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CBaseObject.h>
#include <Engine/CNativeState.h>
#include <Engine/CScriptStream.h>
#include <Engine/CScripting.h>
#include <Engine/LastError.h>
#include <Engine/ReflectedClass.h>
#include <Engine/ZenthicAssert.h>

#include <cstdarg>
#include <cstdio>

namespace Zenthic3D
{
namespace
{
// An array of exactly `count` numeric values, converted to floats.
bool ReadNumberArray(const CArgument* argument, float* components, size_t count)
{
    if (!argument->IsArray())
        return false;
    auto* array = static_cast<const CArgumentArray*>(argument);
    if (array->GetCount() != count)
        return false;
    for (size_t i = 0; i < count; ++i)
    {
        const CArgument* element = array->GetAt(i);
        if (!element->IsNumber())
            return false;
        element->ToNumber(components[i]);
    }
    return true;
}
} // namespace

CNativeState::CNativeState(CScripting* scripting, CResource* resource, const CArgumentArray* arguments,
                           CBaseObject* receiver)
    : m_pScripting(scripting), m_pResource(resource), m_pArguments(arguments), m_pThis(receiver)
{
    ClearError();
    if (m_pThis)
        m_pThis->CreateReference(&m_pThis);
}

CNativeState::~CNativeState()
{
    if (m_pThis)
        m_pThis->RemoveReference(&m_pThis);
}

int CNativeState::GetArgumentCount() const
{
    return m_pArguments ? static_cast<int>(m_pArguments->GetCount()) : 0;
}

CArgument* CNativeState::GetArgument(int index) const
{
    if (index < 0 || index >= GetArgumentCount())
        return nullptr;
    return m_pArguments->GetAt(static_cast<size_t>(index));
}

bool CNativeState::TypeError(const char* typeWord, int index)
{
    return Error("Expected %s for argument %d", typeWord, index + 1);
}

bool CNativeState::CheckBoolean(int index, bool& value)
{
    const CArgument* argument = GetArgument(index);
    if (!argument || !argument->IsBoolean())
        return TypeError("boolean", index);
    value = argument->ToBoolean();
    return true;
}

template <class T> bool CNativeState::CheckNumeric(int index, T& value, const char* typeWord)
{
    const CArgument* argument = GetArgument(index);
    if (!argument || !argument->IsNumber())
        return TypeError(typeWord, index);
    return argument->ToNumber(value);
}

bool CNativeState::CheckNumber(int index, uint8_t& value)
{
    uint32_t wide = 0;
    if (!CheckNumeric(index, wide, "integer"))
        return false;
    value = static_cast<uint8_t>(wide);
    return true;
}

bool CNativeState::CheckNumber(int index, int32_t& value)
{
    return CheckNumeric(index, value, "integer");
}

bool CNativeState::CheckNumber(int index, uint32_t& value)
{
    return CheckNumeric(index, value, "integer");
}

bool CNativeState::CheckNumber(int index, int64_t& value)
{
    return CheckNumeric(index, value, "integer");
}

bool CNativeState::CheckNumber(int index, uint64_t& value)
{
    return CheckNumeric(index, value, "integer");
}

bool CNativeState::CheckNumber(int index, float& value)
{
    return CheckNumeric(index, value, "number");
}

bool CNativeState::CheckNumber(int index, double& value)
{
    return CheckNumeric(index, value, "number");
}

bool CNativeState::CheckString(int index, const char*& text, size_t* length)
{
    text = nullptr;
    const CArgument* argument = GetArgument(index);
    if (!argument || !argument->IsString())
        return TypeError("string", index);
    text = argument->ToString(length);
    return true;
}

bool CNativeState::CheckVector2D(int index, CVector2D& value)
{
    const CArgument* argument = GetArgument(index);
    if (argument && argument->IsVector2D())
        return argument->ToVector2D(value);
    float components[2];
    if (!argument || !ReadNumberArray(argument, components, 2))
        return TypeError("Vector2D", index);
    value = CVector2D(components[0], components[1]);
    return true;
}

bool CNativeState::CheckVector3D(int index, CVector3D& value)
{
    const CArgument* argument = GetArgument(index);
    if (argument && argument->IsVector3D())
        return argument->ToVector3D(value);
    float components[3];
    if (!argument || !ReadNumberArray(argument, components, 3))
        return TypeError("Vector3D", index);
    value = CVector3D(components[0], components[1], components[2]);
    return true;
}

bool CNativeState::CheckMatrix4x4(int index, CMatrix4x4& value)
{
    const CArgument* argument = GetArgument(index);
    if (!argument || !argument->IsMatrix4x4())
        return TypeError("Matrix4x4", index);
    return argument->ToMatrix4x4(value);
}

bool CNativeState::CheckClass(ReflectedClass* reflectedClass, int index, bool allowNull, CBaseObject*& object)
{
    object = nullptr;
    const CArgument* argument = GetArgument(index);
    if (argument && allowNull && argument->IsNull())
        return true;
    if (argument && argument->IsObject())
    {
        CBaseObject* held = argument->ToObject(reflectedClass);
        if (held)
        {
            object = held;
            return true;
        }
    }
    return TypeError(reflectedClass ? reflectedClass->GetName().c_str() : "Instance", index);
}

bool CNativeState::CheckReferenceable(int index, CBaseObject*& object)
{
    object = nullptr;
    const CArgument* argument = GetArgument(index);
    if (!argument || !argument->IsObject())
        return TypeError("Instance", index);
    object = argument->ToObject();
    return true;
}

bool CNativeState::CheckFunction(int index, CFunction*& function)
{
    function = nullptr;
    const CArgument* argument = GetArgument(index);
    if (!argument || !argument->IsFunction())
        return TypeError("Function", index);
    function = argument->ToFunction();
    return true;
}

bool CNativeState::CheckStream(int index, Stream*& stream)
{
    stream = nullptr;
    CScriptStream* scriptStream = nullptr;
    if (!CheckClass(m_pScripting->m_Global.m_pStreamClass, index, false, scriptStream))
        return false;
    if (scriptStream->IsClosed())
        return Error("Stream closed");
    stream = scriptStream->GetStream();
    return true;
}

bool CNativeState::GetThis(ReflectedClass* reflectedClass, CBaseObject*& object)
{
    object = nullptr;
    if (!m_pThis)
        return Error("'this' is null");
    if (reflectedClass)
    {
        ReflectedClass* instanceClass = m_pThis->GetReflectedClass();
        ReflectedClass* pInstanceClass = instanceClass;
        if (!ZASSERT(pInstanceClass) || !instanceClass->IsA(reflectedClass))
            return Error("%s expected for 'this'", reflectedClass->GetName().c_str());
    }
    object = m_pThis;
    return true;
}

bool CNativeState::Error(const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    SetError("%s", buffer);
    m_bHasError = true;
    return false;
}

void CNativeState::ReturnStream(Stream* stream)
{
    auto* scriptStream = new CScriptStream(m_pScripting->m_Global.m_pStreamClass, stream);
    m_RVal.AddObject(scriptStream);
    scriptStream->Release();
}
} // namespace Zenthic3D
