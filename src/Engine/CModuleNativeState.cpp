#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CFunction.h>
#include <Engine/CModuleArgument.h>
#include <Engine/CModuleArgumentFactory.h>
#include <Engine/CModuleCallScope.h>
#include <Engine/CModuleClass.h>
#include <Engine/CModuleNativeState.h>
#include <Engine/CModuleObject.h>
#include <Engine/CNativeState.h>
#include <Engine/Stream.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace Zenthic3D
{
using namespace VornModule;

bool CModuleNativeState::Call(ModuleCallback callback, CNativeState* state, int argumentCount, void* userData)
{
    CModuleCallScope scope;
    auto* wrapper = new CModuleNativeState(state);
    bool succeeded;
    try
    {
        succeeded = callback(wrapper, argumentCount, userData);
    }
    catch (const std::exception& exception)
    {
        succeeded = state->Error("%s", exception.what());
    }
    catch (...)
    {
        succeeded = state->Error("%s", "Unknown exception in a native module");
    }
    wrapper->Detach();
    wrapper->Release();
    // The bindings expect the frame's error flag to agree with the result.
    state->m_bHasError = !succeeded;
    return succeeded;
}

tResult CModuleNativeState::GetInterface(const tUUID& id, void** out)
{
    const tAnswer answers[] = {{&IID_INativeState, static_cast<INativeState*>(this)}};
    return Answer(id, out, answers, 1);
}

tResult CModuleNativeState::SetError(const char* format, ...)
{
    if (!format)
        return RESULT_NULL_POINTER;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    m_pState->Error("%s", buffer);
    return RESULT_OK;
}

tResult CModuleNativeState::GetArgument(int32_t index, IArgument** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    CArgument* argument = m_pState->GetArgument(index);
    if (!argument)
        return RESULT_OUT_OF_RANGE;
    *out = CModuleArgument::Get(argument);
    return RESULT_OK;
}

tResult CModuleNativeState::CheckBoolean(int32_t index, bool* out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    return m_pState->CheckBoolean(index, *out) ? RESULT_OK : RESULT_WRONG_TYPE;
}

template <class T> tResult CModuleNativeState::CheckNumber(int32_t index, T* out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    return m_pState->CheckNumber(index, *out) ? RESULT_OK : RESULT_WRONG_TYPE;
}

tResult CModuleNativeState::CheckInt32(int32_t index, int32_t* out)
{
    return CheckNumber(index, out);
}
tResult CModuleNativeState::CheckUInt32(int32_t index, uint32_t* out)
{
    return CheckNumber(index, out);
}
tResult CModuleNativeState::CheckInt64(int32_t index, int64_t* out)
{
    return CheckNumber(index, out);
}
tResult CModuleNativeState::CheckUInt64(int32_t index, uint64_t* out)
{
    return CheckNumber(index, out);
}
tResult CModuleNativeState::CheckSingle(int32_t index, float* out)
{
    return CheckNumber(index, out);
}
tResult CModuleNativeState::CheckDouble(int32_t index, double* out)
{
    return CheckNumber(index, out);
}

const char* CModuleNativeState::CheckString(int32_t index, size_t* length)
{
    const char* text = nullptr;
    if (!m_pState || !m_pState->CheckString(index, text, length))
        return nullptr;
    return text;
}

tResult CModuleNativeState::CheckVector2D(int32_t index, float* x, float* y)
{
    if (!x || !y)
        return RESULT_NULL_POINTER;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    CVector2D value;
    if (!m_pState->CheckVector2D(index, value))
        return RESULT_WRONG_TYPE;
    *x = value.x;
    *y = value.y;
    return RESULT_OK;
}

tResult CModuleNativeState::CheckVector3D(int32_t index, float* x, float* y, float* z)
{
    if (!x || !y || !z)
        return RESULT_NULL_POINTER;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    CVector3D value;
    if (!m_pState->CheckVector3D(index, value))
        return RESULT_WRONG_TYPE;
    *x = value.x;
    *y = value.y;
    *z = value.z;
    return RESULT_OK;
}

tResult CModuleNativeState::CheckVector4D(int32_t index, float* x, float* y, float* z, float* w)
{
    if (!x || !y || !z || !w)
        return RESULT_NULL_POINTER;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    // Like the two- and three-component checks, an array of exactly as many numbers stands for one.
    const CArgument* argument = m_pState->GetArgument(index);
    float components[4];
    bool accepted =
        argument && argument->IsArray() && static_cast<const CArgumentArray*>(argument)->GetCount() == 4;
    for (size_t i = 0; accepted && i < 4; ++i)
    {
        const CArgument* element = static_cast<const CArgumentArray*>(argument)->GetAt(i);
        accepted = element->IsNumber() && element->ToNumber(components[i]);
    }
    if (!accepted)
    {
        m_pState->Error("Expected %s for argument %d", "Vector4D", index + 1);
        return RESULT_WRONG_TYPE;
    }
    *x = components[0];
    *y = components[1];
    *z = components[2];
    *w = components[3];
    return RESULT_OK;
}

tResult CModuleNativeState::CheckMatrix4x4(int32_t index, float* values)
{
    if (!values)
        return RESULT_NULL_POINTER;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    CMatrix4x4 matrix;
    if (!m_pState->CheckMatrix4x4(index, matrix))
        return RESULT_WRONG_TYPE;
    memcpy(values, matrix.GetElements(), sizeof(float) * 16);
    return RESULT_OK;
}

tResult CModuleNativeState::CheckClass(IReflectedClass* reflectedClass, int32_t index, bool allowNull,
                                       IBaseObject** out)
{
    if (!reflectedClass || !out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    ReflectedClass* engineClass = CModuleClass::ToClass(reflectedClass);
    if (!m_pState || !engineClass)
        return RESULT_NOT_POSSIBLE;
    CBaseObject* object = nullptr;
    if (!m_pState->CheckClass(engineClass, index, allowNull, object))
        return RESULT_WRONG_TYPE;
    *out = CModuleObject::Get(object);
    return RESULT_OK;
}

tResult CModuleNativeState::CheckObject(int32_t index, IBaseObject** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    CBaseObject* object = nullptr;
    if (!m_pState->CheckReferenceable(index, object))
        return RESULT_WRONG_TYPE;
    *out = CModuleObject::Get(object);
    return RESULT_OK;
}

tResult CModuleNativeState::CheckFunction(int32_t index, IFunction** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    CFunction* function = nullptr;
    if (!m_pState->CheckFunction(index, function))
        return RESULT_WRONG_TYPE;
    *out = CModuleObject::Get(function);
    return RESULT_OK;
}

tResult CModuleNativeState::CheckStream(int32_t index, IStream** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    Stream* stream = nullptr;
    if (!m_pState->CheckStream(index, stream))
        return RESULT_WRONG_TYPE;
    *out = CModuleObject::Get(stream);
    return RESULT_OK;
}

tResult CModuleNativeState::CheckThis(IBaseObject** out, IReflectedClass* reflectedClass)
{
    if (!reflectedClass)
        return RESULT_NULL_POINTER;
    return GetThis(out, reflectedClass);
}

tResult CModuleNativeState::GetThis(IBaseObject** out, IReflectedClass* reflectedClass)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    ReflectedClass* engineClass = CModuleClass::ToClass(reflectedClass);
    if (!m_pState || (reflectedClass && !engineClass))
        return RESULT_NOT_POSSIBLE;
    CBaseObject* object = nullptr;
    if (!m_pState->GetThis(engineClass, object))
        return RESULT_WRONG_TYPE;
    *out = CModuleObject::Get(object);
    return RESULT_OK;
}

tResult CModuleNativeState::CanReturn() const
{
    if (!m_pState)
        return RESULT_NOT_POSSIBLE;
    return m_pState->m_RVal.GetCount() == 0 ? RESULT_OK : RESULT_WRONG_TYPE;
}

tResult CModuleNativeState::Return(IArgument* value)
{
    if (!value)
        return RESULT_NULL_POINTER;
    if (tResult result = CanReturn())
        return result;
    CArgument* argument = CModuleArgument::ToArgument(value);
    CArgument* clone = argument ? argument->Clone() : nullptr;
    if (!clone)
        return RESULT_WRONG_TYPE;
    m_pState->m_RVal.Append(clone);
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnNull()
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddNull();
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnUndefined()
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.Append(new CArgument(ARGUMENT_UNDEFINED));
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnBoolean(bool value)
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddBoolean(value);
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnString(const char* text, size_t length)
{
    if (!text)
        return RESULT_NULL_POINTER;
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddString(text, length);
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnStringZ(const char* text)
{
    if (!text)
        return RESULT_NULL_POINTER;
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddString(text);
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnInt32(int32_t value)
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddNumber(value);
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnUInt32(uint32_t value)
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.Append(CModuleArgumentFactory::NewUnsigned(value));
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnInt64(int64_t value)
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddNumber(value);
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnUInt64(uint64_t value)
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddNumber(static_cast<int64_t>(value));
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnSingle(float value)
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddNumber(value);
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnDouble(double value)
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddNumber(value);
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnVector2D(float x, float y)
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddVector2D(CVector2D(x, y));
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnVector3D(float x, float y, float z)
{
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.AddVector3D(CVector3D(x, y, z));
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnVector4D(float, float, float, float)
{
    if (tResult result = CanReturn())
        return result;
    // Script values have no four-component vector: nothing is stored.
    return RESULT_NOT_POSSIBLE;
}

tResult CModuleNativeState::ReturnMatrix4x4(const float* values)
{
    if (!values)
        return RESULT_NULL_POINTER;
    if (tResult result = CanReturn())
        return result;
    m_pState->m_RVal.Append(new CArgumentMatrix4x4(CMatrix4x4(values)));
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnObject(IBaseObject* object)
{
    if (!object)
        return RESULT_NULL_POINTER;
    if (tResult result = CanReturn())
        return result;
    CBaseObject* engineObject = CModuleObject::ToObject(object);
    if (!engineObject)
        return RESULT_WRONG_TYPE;
    m_pState->m_RVal.AddObject(engineObject);
    return RESULT_OK;
}

tResult CModuleNativeState::ReturnStream(IStream* stream)
{
    if (!stream)
        return RESULT_NULL_POINTER;
    if (tResult result = CanReturn())
        return result;
    Stream* engineStream = CModuleObject::ToStream(stream);
    if (!engineStream)
        return RESULT_WRONG_TYPE;
    m_pState->ReturnStream(engineStream);
    return RESULT_OK;
}
} // namespace Zenthic3D
