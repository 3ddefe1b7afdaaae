#include <Scripting/VectorClasses.h>

#include <Engine/CNativeState.h>
#include <Engine/CObjectValue.h>
#include <Engine/CScripting.h>
#include <Engine/Mathematics/CVector2D.h>
#include <Engine/Mathematics/CVector3D.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace Zenthic3D
{
namespace
{
constexpr size_t TO_STRING_BUFFER_SIZE = 128;

// What the shared method templates need to know about each vector type.
template <class V> struct VectorTraits;

template <> struct VectorTraits<CVector2D>
{
    static constexpr const char* NAME = "Vec2";
    static constexpr const char* CONSTRUCTOR_MASK = "t|ff";
    static constexpr const char* BLEND_MASK = "tzf";
    static constexpr const char* COMPONENT_NAMES[] = {"x", "y"};
    static constexpr float CVector2D::*COMPONENTS[] = {&CVector2D::x, &CVector2D::y};

    static ReflectedClass* GetClass(CScripting* scripting) { return scripting->m_Global.m_pVec2Class; }
    static bool Check(CNativeState* state, int index, CVector2D& value)
    {
        return state->CheckVector2D(index, value);
    }
    static void Return(CNativeState* state, const CVector2D& value) { state->m_RVal.AddVector2D(value); }
    static int Format(char* buffer, size_t size, const CVector2D& value)
    {
        return snprintf(buffer, size, "X: %.3f Y: %.3f", value.x, value.y);
    }
};

template <> struct VectorTraits<CVector3D>
{
    static constexpr const char* NAME = "Vec3";
    static constexpr const char* CONSTRUCTOR_MASK = "t|fff";
    static constexpr const char* BLEND_MASK = "tvf";
    static constexpr const char* COMPONENT_NAMES[] = {"x", "y", "z"};
    static constexpr float CVector3D::*COMPONENTS[] = {&CVector3D::x, &CVector3D::y, &CVector3D::z};

    static ReflectedClass* GetClass(CScripting* scripting) { return scripting->m_Global.m_pVec3Class; }
    static bool Check(CNativeState* state, int index, CVector3D& value)
    {
        return state->CheckVector3D(index, value);
    }
    static void Return(CNativeState* state, const CVector3D& value) { state->m_RVal.AddVector3D(value); }
    static int Format(char* buffer, size_t size, const CVector3D& value)
    {
        return snprintf(buffer, size, "X: %.3f Y: %.3f Z: %.3f", value.x, value.y, value.z);
    }
};

template <class V> constexpr int COMPONENT_COUNT = static_cast<int>(std::size(VectorTraits<V>::COMPONENTS));

template <class V> bool GetVector(CNativeState* state, CObjectValue<V>*& vector)
{
    return state->GetThis(VectorTraits<V>::GetClass(state->m_pScripting), vector);
}

void ReturnResult(CNativeState* state, float value)
{
    state->m_RVal.AddNumber(value);
}

template <class V> void ReturnResult(CNativeState* state, const V& value)
{
    VectorTraits<V>::Return(state, value);
}

template <class V> void ReturnObject(CNativeState* state, const V& value)
{
    auto* vector = new CObjectValue<V>(VectorTraits<V>::GetClass(state->m_pScripting), value);
    state->m_RVal.AddObject(vector);
    vector->Release();
}

// Missing components stay 0.
template <class V> bool Construct(CNativeState* state, int argumentCount, void*)
{
    V value;
    for (int index = 0; index < std::min(argumentCount, COMPONENT_COUNT<V>); ++index)
    {
        if (!state->CheckNumber(index, value.*VectorTraits<V>::COMPONENTS[index]))
            return false;
    }
    ReturnObject(state, value);
    return true;
}

template <class V> bool Clone(CNativeState* state, int, void*)
{
    CObjectValue<V>* vector;
    if (!GetVector(state, vector))
        return false;
    ReturnObject(state, vector->m_Value);
    return true;
}

template <class V> bool ToString(CNativeState* state, int, void*)
{
    CObjectValue<V>* vector;
    if (!GetVector(state, vector))
        return false;
    char buffer[TO_STRING_BUFFER_SIZE];
    int length = VectorTraits<V>::Format(buffer, sizeof(buffer), vector->m_Value);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(buffer))
        return state->Error("Unable to generate the string");
    state->m_RVal.AddString(buffer, static_cast<size_t>(length));
    return true;
}

// The component properties carry their component's index as user data.
template <class V> float V::*Component(void* userData)
{
    return VectorTraits<V>::COMPONENTS[reinterpret_cast<intptr_t>(userData)];
}

template <class V> bool GetComponent(CNativeState* state, int, void* userData)
{
    CObjectValue<V>* vector;
    if (!GetVector(state, vector))
        return false;
    state->m_RVal.AddNumber(vector->m_Value.*Component<V>(userData));
    return true;
}

template <class V> bool SetComponent(CNativeState* state, int, void* userData)
{
    CObjectValue<V>* vector;
    float value;
    if (!GetVector(state, vector) || !state->CheckNumber(0, value))
        return false;
    vector->m_Value.*Component<V>(userData) = value;
    return true;
}

// Only x and y take part; a third component is carried over.
template <class V> bool AddPolar(CNativeState* state, int, void*)
{
    CObjectValue<V>* vector;
    float distance, angle;
    if (!GetVector(state, vector) || !state->CheckNumber(0, distance) || !state->CheckNumber(1, angle))
        return false;
    V result = vector->m_Value;
    result.x += distance * std::cos(angle);
    result.y += distance * std::sin(angle);
    ReturnResult(state, result);
    return true;
}

template <class V> bool CartesianToPolar(CNativeState* state, int, void*)
{
    CObjectValue<V>* vector;
    if (!GetVector(state, vector))
        return false;
    const V& source = vector->m_Value;
    V result = source;
    result.x = std::sqrt(source.x * source.x + source.y * source.y);
    result.y = std::atan2(source.y, source.x);
    ReturnResult(state, result);
    return true;
}

template <class V> V LinearBlend(const V& from, const V& to, float t)
{
    return from + (to - from) * t;
}

template <class V> V SphericalBlend(const V& from, const V& to, float t)
{
    float dot = from.DotProduct(to);
    float theta = std::acos(dot) * t;
    V relative = (to - from) * dot;
    float length = relative.GetLength();
    if (length > 0.0f)
        relative = relative * (1.0f / length);
    return from * std::cos(theta) + relative * std::sin(theta);
}

// Interpolation clamps t to [-1, 1]; extrapolation takes it as given.
template <class V, V (*BLEND)(const V&, const V&, float), bool CLAMP>
bool Blend(CNativeState* state, int, void*)
{
    CObjectValue<V>* vector;
    V target;
    float t;
    if (!GetVector(state, vector) || !VectorTraits<V>::Check(state, 0, target) || !state->CheckNumber(1, t))
        return false;
    if (CLAMP)
        t = std::clamp(t, -1.0f, 1.0f);
    ReturnResult(state, BLEND(vector->m_Value, target, t));
    return true;
}

template <class V> ReflectedClass* RegisterVectorClass(CScripting* scripting)
{
    using Traits = VectorTraits<V>;
    ReflectedClass* vectorClass = scripting->m_Global.NewClass(Traits::NAME);
    vectorClass->RegisterConstructor(Traits::CONSTRUCTOR_MASK, Construct<V>);
    vectorClass->m_ToString.m_Function = ScriptFunction("toString", "t", ToString<V>);
    vectorClass->m_Clone.m_Function = ScriptFunction("clone", "t", Clone<V>);
    for (intptr_t index = 0; index < COMPONENT_COUNT<V>; ++index)
        vectorClass->AddProperty(reinterpret_cast<void*>(index), Traits::COMPONENT_NAMES[index],
                                 ARGUMENT_FLOAT, GetComponent<V>, SetComponent<V>);
    vectorClass->RegisterFunction("addPolar", "tff", AddPolar<V>);
    vectorClass->RegisterFunction("interpolate", Traits::BLEND_MASK, Blend<V, LinearBlend<V>, true>);
    vectorClass->RegisterFunction("extrapolate", Traits::BLEND_MASK, Blend<V, LinearBlend<V>, false>);
    vectorClass->RegisterFunction("sphericalInterpolate", Traits::BLEND_MASK,
                                  Blend<V, SphericalBlend<V>, true>);
    vectorClass->RegisterFunction("sphericalExtrapolate", Traits::BLEND_MASK,
                                  Blend<V, SphericalBlend<V>, false>);
    vectorClass->RegisterFunction("cartesianToPolar", "t", CartesianToPolar<V>);
    return vectorClass;
}

// Three-component only members.

float Distance(const CVector3D& a, const CVector3D& b)
{
    return (a - b).GetLength();
}

float SquaredDistance(const CVector3D& a, const CVector3D& b)
{
    return (a - b).GetSquaredLength();
}

float DotProduct(const CVector3D& a, const CVector3D& b)
{
    return a.DotProduct(b);
}

float AbsDotProduct(const CVector3D& a, const CVector3D& b)
{
    return std::fabs(a.x * b.x) + std::fabs(a.y * b.y) + std::fabs(a.z * b.z);
}

CVector3D CrossProduct(const CVector3D& a, const CVector3D& b)
{
    return a.CrossProduct(b);
}

CVector3D MidPoint(const CVector3D& a, const CVector3D& b)
{
    return (a + b) * 0.5f;
}

// The receiver and one vector argument in, the operation's number or vector out.
template <auto OPERATION> bool WithVector(CNativeState* state, int, void*)
{
    CObjectValue<CVector3D>* vector;
    CVector3D other;
    if (!GetVector(state, vector) || !state->CheckVector3D(0, other))
        return false;
    ReturnResult(state, OPERATION(vector->m_Value, other));
    return true;
}

template <float (CVector3D::*MEASURE)() const> bool GetMeasure(CNativeState* state, int, void*)
{
    CObjectValue<CVector3D>* vector;
    if (!GetVector(state, vector))
        return false;
    state->m_RVal.AddNumber((vector->m_Value.*MEASURE)());
    return true;
}

bool Normalise(CNativeState* state, int, void*)
{
    CObjectValue<CVector3D>* vector;
    if (!GetVector(state, vector))
        return false;
    float length = vector->m_Value.GetLength();
    if (length > 0.0f)
        vector->m_Value = vector->m_Value * (1.0f / length);
    state->m_RVal.AddNumber(length);
    return true;
}

bool AddSpherical(CNativeState* state, int, void*)
{
    CObjectValue<CVector3D>* vector;
    float distance, inclination, azimuth;
    if (!GetVector(state, vector) || !state->CheckNumber(0, distance) ||
        !state->CheckNumber(1, inclination) || !state->CheckNumber(2, azimuth))
        return false;
    float planar = distance * std::sin(inclination);
    CVector3D offset(planar * std::cos(azimuth), planar * std::sin(azimuth),
                     distance * std::cos(inclination));
    state->m_RVal.AddVector3D(vector->m_Value + offset);
    return true;
}

bool CartesianToSpherical(CNativeState* state, int, void*)
{
    CObjectValue<CVector3D>* vector;
    if (!GetVector(state, vector))
        return false;
    const CVector3D& source = vector->m_Value;
    float radius = source.GetLength();
    state->m_RVal.AddVector3D(
        CVector3D(radius, std::acos(source.z / radius), std::atan2(source.y, source.x)));
    return true;
}
} // namespace

void RegisterVectorClasses(CScripting* scripting)
{
    RegisterVectorClass<CVector2D>(scripting);

    ReflectedClass* vec3Class = RegisterVectorClass<CVector3D>(scripting);
    vec3Class->AddProperty(nullptr, "length", ARGUMENT_FLOAT, GetMeasure<&CVector3D::GetLength>);
    vec3Class->AddProperty(nullptr, "squaredLength", ARGUMENT_FLOAT,
                           GetMeasure<&CVector3D::GetSquaredLength>);
    vec3Class->RegisterFunction("distance", "tv", WithVector<Distance>);
    vec3Class->RegisterFunction("squaredDistance", "tv", WithVector<SquaredDistance>);
    vec3Class->RegisterFunction("dotProduct", "tv", WithVector<DotProduct>);
    vec3Class->RegisterFunction("absDotProduct", "tv", WithVector<AbsDotProduct>);
    vec3Class->RegisterFunction("normalise", "t", Normalise);
    vec3Class->RegisterFunction("crossProduct", "tv", WithVector<CrossProduct>);
    vec3Class->RegisterFunction("midPoint", "tv", WithVector<MidPoint>);
    vec3Class->RegisterFunction("addSpherical", "tfff", AddSpherical);
    vec3Class->RegisterFunction("cartesianToSpherical", "t", CartesianToSpherical);
}
} // namespace Zenthic3D
