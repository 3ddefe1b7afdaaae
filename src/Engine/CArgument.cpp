#include <Engine/CArgument.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentFunction.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentObject.h>
#include <Engine/CArgumentString.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CSmallObjectPool.h>
#include <Engine/ReflectedClass.h>
#include <Engine/ZenthicAssert.h>

#include <cmath>
#include <type_traits>
#include <typeinfo>

namespace Zenthic3D
{
const char* const g_rgpszArgumentTypes[ARGUMENT_TYPE_COUNT] = {
    "ARGUMENT_NIL",       "ARGUMENT_BOOLEAN",  "ARGUMENT_STRING",    "ARGUMENT_TABLE",
    "ARGUMENT_INTEGER",   "ARGUMENT_FLOAT",    "ARGUMENT_NETOBJECT", "ARGUMENT_OBJECT",
    "ARGUMENT_VECTOR2D",  "ARGUMENT_VECTOR3D", "ARGUMENT_VECTOR4D",  "ARGUMENT_MATRIX4X4",
    "ARGUMENT_UNDEFINED", "ARGUMENT_LUAREF",   "ARGUMENT_JSVALUE",   "ARGUMENT_LONGINTEGER",
    "ARGUMENT_DOUBLE",    "ARGUMENT_ARRAY",    "ARGUMENT_MAP",       "ARGUMENT_FUNCTION",
    "ARGUMENT_SQREF",     "ARGUMENT_BYTES",
};

const char* const g_rgpszArgumentTypeNames[ARGUMENT_TYPE_COUNT] = {
    "null",     "boolean",  "string",   "table",     "integer",   "number", "element", "instance",
    "Vector2D", "Vector3D", "Vector4D", "Matrix4x4", "undefined", "luaref", "jsvalue", "integer",
    "number",   "array",    "map",      "function",  "sqref",     "bytes",
};

const char* GetArgumentTypeEnumerator(uint8_t type)
{
    return type < ARGUMENT_TYPE_COUNT ? g_rgpszArgumentTypes[type] : "unknown";
}

const char* GetArgumentTypeName(uint8_t type)
{
    return type < ARGUMENT_TYPE_COUNT ? g_rgpszArgumentTypeNames[type] : "unknown";
}

namespace
{
CArgument::NetObjectFactory g_pfnNetObjectFactory = nullptr;
thread_local int g_ReadDepth = 0;

// Floating values truncate toward zero; beyond the 64-bit range they saturate instead of being undefined.
template <class T> T FromFloating(double value)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(value);
    else
    {
        if (std::isnan(value))
            return 0;
        if (value < 0)
        {
            if (value <= -0x1p63)
                return static_cast<T>(INT64_MIN);
            return static_cast<T>(static_cast<int64_t>(value));
        }
        if (value >= 0x1p64)
            return static_cast<T>(UINT64_MAX);
        return static_cast<T>(static_cast<uint64_t>(value));
    }
}

// The value as its payload class, or null for a bare CArgument carrying the tag. The payload classes
// are never derived from, so comparing the exact type is enough and much cheaper than dynamic_cast.
template <class TArgument> const TArgument* As(const CArgument* argument)
{
    return typeid(*argument) == typeid(TArgument) ? static_cast<const TArgument*>(argument) : nullptr;
}

// Copies the payload out of a value of class TArgument; false for any other class.
template <class TArgument, class T> bool CopyValue(const CArgument* argument, T& value)
{
    auto* typed = As<TArgument>(argument);
    if (!typed)
        return false;
    value = typed->GetValue();
    return true;
}
} // namespace

void* CArgument::operator new(size_t size)
{
    return CSmallObjectPool::Allocate(size);
}

void CArgument::operator delete(void* memory, size_t size)
{
    CSmallObjectPool::Free(memory, size);
}

CArgument::CReadDepth::CReadDepth()
{
    ++g_ReadDepth;
}
CArgument::CReadDepth::~CReadDepth()
{
    --g_ReadDepth;
}
bool CArgument::CReadDepth::IsExceeded() const
{
    return g_ReadDepth > MAX_DEPTH;
}

CArgument* CArgument::Create(uint8_t type)
{
    switch (type)
    {
    case ARGUMENT_NIL:
    case ARGUMENT_UNDEFINED:
        return new CArgument(type);
    case ARGUMENT_BOOLEAN:
        return new CArgumentBoolean();
    case ARGUMENT_STRING:
        return new CArgumentString();
    case ARGUMENT_INTEGER:
        return new CArgumentInteger();
    case ARGUMENT_FLOAT:
        return new CArgumentFloat();
    case ARGUMENT_VECTOR2D:
        return new CArgumentVector2D();
    case ARGUMENT_VECTOR3D:
        return new CArgumentVector3D();
    case ARGUMENT_MATRIX4X4:
        return new CArgumentMatrix4x4();
    case ARGUMENT_LONGINTEGER:
        return new CArgumentLongInteger();
    case ARGUMENT_DOUBLE:
        return new CArgumentDouble();
    case ARGUMENT_ARRAY:
        return new CArgumentArray();
    case ARGUMENT_MAP:
        return new CArgumentMap(1);
    case ARGUMENT_FUNCTION:
        return new CArgumentFunction();
    case ARGUMENT_BYTES:
        return new CArgumentBytes();
    default:
        return nullptr;
    }
}

CArgument* CArgument::CreateContained(uint8_t type, CNetObjectMgr* netObjectMgr)
{
    if (type == ARGUMENT_NETOBJECT)
        return netObjectMgr && g_pfnNetObjectFactory ? g_pfnNetObjectFactory(netObjectMgr) : nullptr;
    return Create(type);
}

void CArgument::SetNetObjectFactory(NetObjectFactory factory)
{
    g_pfnNetObjectFactory = factory;
}

bool CArgument::Read(Stream*)
{
    return true;
}

bool CArgument::GetSize(size_t& size) const
{
    size = 0;
    return true;
}

bool CArgument::Write(Stream*) const
{
    return true;
}

CArgument* CArgument::Clone() const
{
    if (!IsNull())
        return nullptr;
    CArgument* clone = new CArgument(m_Type);
    clone->SetNetObjectMgr(m_pNetObjectMgr);
    return clone;
}

bool CArgument::ToBoolean() const
{
    if (!ZASSERT(IsBoolean()))
        return false;
    auto* argument = As<CArgumentBoolean>(this);
    return argument && argument->GetValue();
}

const char* CArgument::ToString(size_t* length) const
{
    if (!ZASSERT(IsString()))
        return nullptr;
    auto* argument = As<CArgumentString>(this);
    return argument ? argument->GetString(length) : nullptr;
}

template <class T> bool CArgument::ConvertNumber(T& value) const
{
    if (!ZASSERT(IsNumber()))
        return false;
    // Tag and class agree for every value made through the classes; the casts guard a bare CArgument.
    switch (m_Type)
    {
    case ARGUMENT_INTEGER:
        if (auto* argument = As<CArgumentInteger>(this))
        {
            value = static_cast<T>(argument->GetValue());
            return true;
        }
        break;
    case ARGUMENT_LONGINTEGER:
        if (auto* argument = As<CArgumentLongInteger>(this))
        {
            value = static_cast<T>(argument->GetValue());
            return true;
        }
        break;
    case ARGUMENT_FLOAT:
        if (auto* argument = As<CArgumentFloat>(this))
        {
            value = FromFloating<T>(argument->GetValue());
            return true;
        }
        break;
    case ARGUMENT_DOUBLE:
        if (auto* argument = As<CArgumentDouble>(this))
        {
            value = FromFloating<T>(argument->GetValue());
            return true;
        }
        break;
    }
    return false;
}

bool CArgument::ToNumber(int32_t& value) const
{
    return ConvertNumber(value);
}
bool CArgument::ToNumber(uint32_t& value) const
{
    return ConvertNumber(value);
}
bool CArgument::ToNumber(int64_t& value) const
{
    return ConvertNumber(value);
}
bool CArgument::ToNumber(uint64_t& value) const
{
    return ConvertNumber(value);
}
bool CArgument::ToNumber(float& value) const
{
    return ConvertNumber(value);
}
bool CArgument::ToNumber(double& value) const
{
    return ConvertNumber(value);
}

bool CArgument::ToVector2D(CVector2D& value) const
{
    return ZASSERT(IsVector2D()) && CopyValue<CArgumentVector2D>(this, value);
}

bool CArgument::ToVector3D(CVector3D& value) const
{
    return ZASSERT(IsVector3D()) && CopyValue<CArgumentVector3D>(this, value);
}

bool CArgument::ToMatrix4x4(CMatrix4x4& value) const
{
    return ZASSERT(IsMatrix4x4()) && CopyValue<CArgumentMatrix4x4>(this, value);
}

CBaseObject* CArgument::ToObject() const
{
    if (!ZASSERT(IsObject()))
        return nullptr;
    auto* argument = dynamic_cast<const CArgumentObject*>(this);
    return argument ? argument->GetObject() : nullptr;
}

CBaseObject* CArgument::ToObject(const ReflectedClass* reflectedClass) const
{
    CBaseObject* pObject = ToObject();
    if (!ZASSERT(pObject))
        return nullptr;
    ReflectedClass* pInstanceClass = pObject->GetReflectedClass();
    if (!ZASSERT(pInstanceClass))
        return nullptr;
    return pInstanceClass->IsA(reflectedClass) ? pObject : nullptr;
}

CFunction* CArgument::ToFunction() const
{
    if (!ZASSERT(IsFunction()))
        return nullptr;
    auto* argument = As<CArgumentFunction>(this);
    return argument ? argument->GetFunction() : nullptr;
}
} // namespace Zenthic3D
