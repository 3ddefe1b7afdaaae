#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CBaseObject.h>
#include <Engine/CFunction.h>
#include <Engine/CModuleArgument.h>
#include <Engine/CModuleClass.h>
#include <Engine/CModuleObject.h>
#include <Engine/CScriptStream.h>
#include <Engine/Mathematics/CMatrix4x4.h>
#include <Engine/Mathematics/CVector2D.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Engine/ReflectedClass.h>

#include <cstring>

namespace Zenthic3D
{
using namespace VornModule;

CModuleArgument* CModuleArgument::Get(CArgument* argument)
{
    if (!argument)
        return nullptr;
    return Cached<CModuleArgument>(argument->GetModuleLink(),
                                   [argument]
                                   {
                                       argument->AddRef();
                                       return new CModuleArgument(argument);
                                   });
}

CModuleArgument* CModuleArgument::Adopt(CArgument* argument)
{
    auto* wrapper = new CModuleArgument(argument);
    argument->GetModuleLink().Set(wrapper);
    return wrapper;
}

CModuleArgument::~CModuleArgument()
{
    if (m_pArgument)
    {
        m_pArgument->GetModuleLink().Set(nullptr);
        m_pArgument->Release();
    }
}

CArgument* CModuleArgument::ToArgument(IUnknown* unknown)
{
    CModuleArgument* wrapper = From<CModuleArgument>(unknown);
    return wrapper ? wrapper->m_pArgument : nullptr;
}

CArgumentArray* CModuleArgument::ToArray(IUnknown* unknown)
{
    CArgument* argument = ToArgument(unknown);
    return argument && argument->IsArray() ? static_cast<CArgumentArray*>(argument) : nullptr;
}

void CModuleArgument::MoveElements(CArgumentArray* source, CArgumentArray* destination)
{
    if (source == destination)
        return;
    CArgumentArray moved;
    source->Move(&moved);
    for (size_t index = 0; index < moved.GetCount(); ++index)
    {
        CArgument* element = moved.GetAt(index);
        element->AddRef();
        destination->Append(element);
    }
}

CArgumentArray* CModuleArgument::AsArray() const
{
    return m_pArgument && m_pArgument->IsArray() ? static_cast<CArgumentArray*>(m_pArgument) : nullptr;
}

CArgumentMap* CModuleArgument::AsMap() const
{
    return m_pArgument && m_pArgument->IsDictionary() ? static_cast<CArgumentMap*>(m_pArgument) : nullptr;
}

tResult CModuleArgument::GetInterface(const tUUID& id, void** out)
{
    if (out && id == IID_IFunction)
    {
        *out = nullptr;
        CFunction* function = m_pArgument && m_pArgument->IsFunction() ? m_pArgument->ToFunction() : nullptr;
        if (!function)
            return RESULT_NOT_FOUND;
        *out = static_cast<IFunction*>(CModuleObject::Get(function));
        return RESULT_OK;
    }
    const tAnswer answers[] = {
        {&IID_IArgument, static_cast<IArgument*>(this)},
        {&IID_IArray, AsArray() ? static_cast<IArray*>(this) : nullptr},
        {&IID_IDictionary, AsMap() ? static_cast<IDictionary*>(this) : nullptr},
    };
    return Answer(id, out, answers, 3);
}

tResult CModuleArgument::Clone(IArgument** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    CArgument* clone = m_pArgument ? m_pArgument->Clone() : nullptr;
    if (!clone)
        return RESULT_WRONG_TYPE;
    *out = Adopt(clone);
    return RESULT_OK;
}

uint8_t CModuleArgument::GetType()
{
    return m_pArgument ? m_pArgument->GetType() : static_cast<uint8_t>(ARGUMENT_NIL);
}

const char* CModuleArgument::GetTypeName()
{
    return GetArgumentTypeName(GetType());
}

bool CModuleArgument::IsNull()
{
    return !m_pArgument || m_pArgument->IsNull();
}
bool CModuleArgument::IsBoolean()
{
    return m_pArgument && m_pArgument->IsBoolean();
}
bool CModuleArgument::IsString()
{
    return m_pArgument && m_pArgument->IsString();
}
bool CModuleArgument::IsObject()
{
    return m_pArgument && m_pArgument->IsObject();
}
bool CModuleArgument::IsVector2D()
{
    return m_pArgument && m_pArgument->IsVector2D();
}
bool CModuleArgument::IsVector3D()
{
    return m_pArgument && m_pArgument->IsVector3D();
}
bool CModuleArgument::IsVector4D()
{
    return m_pArgument && m_pArgument->IsVector4D();
}
bool CModuleArgument::IsMatrix4x4()
{
    return m_pArgument && m_pArgument->IsMatrix4x4();
}
bool CModuleArgument::IsNumber()
{
    return m_pArgument && m_pArgument->IsNumber();
}
bool CModuleArgument::IsArray()
{
    return m_pArgument && m_pArgument->IsArray();
}
bool CModuleArgument::IsDictionary()
{
    return m_pArgument && m_pArgument->IsDictionary();
}
bool CModuleArgument::IsFunction()
{
    return m_pArgument && m_pArgument->IsFunction();
}

tResult CModuleArgument::ToBoolean(bool* out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    if (!IsBoolean())
        return RESULT_WRONG_TYPE;
    *out = m_pArgument->ToBoolean();
    return RESULT_OK;
}

tResult CModuleArgument::ToString(const char** text, size_t* length)
{
    if (!text)
        return RESULT_NULL_POINTER;
    if (!IsString())
        return RESULT_WRONG_TYPE;
    *text = m_pArgument->ToString(length);
    return RESULT_OK;
}

tResult CModuleArgument::ToObject(IBaseObject** out, IReflectedClass* expected)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    ReflectedClass* expectedClass = CModuleClass::ToClass(expected);
    if (expected && !expectedClass)
        return RESULT_WRONG_TYPE;
    CBaseObject* object = IsObject() ? m_pArgument->ToObject() : nullptr;
    if (!object)
        return RESULT_WRONG_TYPE;
    if (expectedClass)
    {
        ReflectedClass* objectClass = object->GetReflectedClass();
        if (!objectClass || !objectClass->IsA(expectedClass))
            return RESULT_WRONG_TYPE;
    }
    *out = CModuleObject::Get(object);
    return RESULT_OK;
}

tResult CModuleArgument::ToVector2D(float* x, float* y)
{
    if (!x || !y)
        return RESULT_NULL_POINTER;
    if (!IsVector2D())
        return RESULT_WRONG_TYPE;
    CVector2D value;
    m_pArgument->ToVector2D(value);
    *x = value.x;
    *y = value.y;
    return RESULT_OK;
}

tResult CModuleArgument::ToVector3D(float* x, float* y, float* z)
{
    if (!x || !y || !z)
        return RESULT_NULL_POINTER;
    if (!IsVector3D())
        return RESULT_WRONG_TYPE;
    CVector3D value;
    m_pArgument->ToVector3D(value);
    *x = value.x;
    *y = value.y;
    *z = value.z;
    return RESULT_OK;
}

tResult CModuleArgument::ToVector4D(float* x, float* y, float* z, float* w)
{
    if (!x || !y || !z || !w)
        return RESULT_NULL_POINTER;
    // No value holds four components: the conversion is never possible.
    return RESULT_NOT_POSSIBLE;
}

tResult CModuleArgument::ToMatrix4x4(float* values)
{
    if (!values)
        return RESULT_NULL_POINTER;
    if (!IsMatrix4x4())
        return RESULT_WRONG_TYPE;
    CMatrix4x4 matrix;
    m_pArgument->ToMatrix4x4(matrix);
    memcpy(values, matrix.GetElements(), sizeof(float) * 16);
    return RESULT_OK;
}

template <class T> tResult CModuleArgument::ToNumber(T* out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    if (!IsNumber())
        return RESULT_WRONG_TYPE;
    m_pArgument->ToNumber(*out);
    return RESULT_OK;
}

tResult CModuleArgument::ToInt32(int32_t* out)
{
    return ToNumber(out);
}
tResult CModuleArgument::ToUInt32(uint32_t* out)
{
    return ToNumber(out);
}
tResult CModuleArgument::ToInt64(int64_t* out)
{
    return ToNumber(out);
}
tResult CModuleArgument::ToUInt64(uint64_t* out)
{
    return ToNumber(out);
}
tResult CModuleArgument::ToSingle(float* out)
{
    return ToNumber(out);
}
tResult CModuleArgument::ToDouble(double* out)
{
    return ToNumber(out);
}

tResult CModuleArgument::ToFunction(IFunction** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!IsFunction())
        return RESULT_WRONG_TYPE;
    if (CFunction* function = m_pArgument->ToFunction())
        *out = CModuleObject::Get(function);
    return RESULT_OK;
}

tResult CModuleArgument::ToStream(IStream** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    CBaseObject* object = IsObject() ? m_pArgument->ToObject() : nullptr;
    auto* scriptStream = dynamic_cast<CScriptStream*>(object);
    Stream* stream = scriptStream ? scriptStream->GetStream() : dynamic_cast<Stream*>(object);
    if (!stream)
        return RESULT_WRONG_TYPE;
    *out = CModuleObject::Get(stream);
    return RESULT_OK;
}

int32_t CModuleArgument::GetCount()
{
    if (CArgumentArray* array = AsArray())
        return static_cast<int32_t>(array->GetCount());
    if (CArgumentMap* map = AsMap())
        return static_cast<int32_t>(map->GetCount());
    return 0;
}

tResult CModuleArgument::GetAt(int32_t index, IArgument** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    CArgumentArray* array = AsArray();
    if (!array)
        return RESULT_WRONG_TYPE;
    if (index < 0 || static_cast<size_t>(index) >= array->GetCount())
        return RESULT_OUT_OF_RANGE;
    *out = Get(array->GetAt(static_cast<size_t>(index)));
    return RESULT_OK;
}

tResult CModuleArgument::Clear()
{
    if (CArgumentArray* array = AsArray())
        array->Clear();
    else if (CArgumentMap* map = AsMap())
        map->Clear();
    else
        return RESULT_WRONG_TYPE;
    return RESULT_OK;
}

tResult CModuleArgument::Resize(int32_t count)
{
    CArgumentArray* array = AsArray();
    CArgumentMap* map = AsMap();
    if (!array && !map)
        return RESULT_WRONG_TYPE;
    if (count < 0 || count > MAX_RESIZE)
        return RESULT_OUT_OF_RANGE;
    if (array)
        array->Resize(static_cast<size_t>(count));
    else
        map->Reserve(static_cast<size_t>(count));
    return RESULT_OK;
}

tResult CModuleArgument::Insert(IArgument* value)
{
    if (!value)
        return RESULT_NULL_POINTER;
    CArgumentArray* array = AsArray();
    CArgument* argument = ToArgument(value);
    if (!array || !argument)
        return RESULT_WRONG_TYPE;
    // A copy: the array never holds itself, and later changes to the value stay out of it.
    CArgument* clone = argument->Clone();
    if (!clone)
        return RESULT_WRONG_TYPE;
    array->Append(clone);
    return RESULT_OK;
}

tResult CModuleArgument::Move(IArray* other)
{
    if (!other)
        return RESULT_NULL_POINTER;
    CArgumentArray* array = AsArray();
    CArgumentArray* destination = ToArray(other);
    if (!array || !destination)
        return RESULT_WRONG_TYPE;
    MoveElements(array, destination);
    return RESULT_OK;
}

tResult CModuleArgument::Remove(const char* key)
{
    if (!key)
        return RESULT_NULL_POINTER;
    CArgumentMap* map = AsMap();
    if (!map)
        return RESULT_WRONG_TYPE;
    return map->Remove(key) ? RESULT_OK : RESULT_NOT_FOUND;
}

tResult CModuleArgument::Get(const char* key, IArgument** out)
{
    if (!key || !out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    CArgumentMap* map = AsMap();
    if (!map)
        return RESULT_WRONG_TYPE;
    CArgument* value = map->Get(key);
    if (!value)
        return RESULT_NOT_FOUND;
    *out = Get(value);
    return RESULT_OK;
}

tResult CModuleArgument::Set(const char* key, IArgument* value)
{
    if (!key || !value)
        return RESULT_NULL_POINTER;
    CArgumentMap* map = AsMap();
    CArgument* argument = ToArgument(value);
    if (!map || !argument)
        return RESULT_WRONG_TYPE;
    CArgument* clone = argument->Clone();
    if (!clone)
        return RESULT_WRONG_TYPE;
    map->Set(key, clone);
    return RESULT_OK;
}
} // namespace Zenthic3D
