// An engine object that holds exactly one value for a script class (vectors, matrices, readers).
#pragma once

#include <Engine/CBaseObject.h>

#include <utility>

namespace Zenthic3D
{
template <class T> class CObjectValue : public CBaseObject
{
public:
    explicit CObjectValue(ReflectedClass* reflectedClass, T value = T()) : m_Value(std::move(value))
    {
        SetReflectedClass(reflectedClass);
    }

    T m_Value;
};
} // namespace Zenthic3D
