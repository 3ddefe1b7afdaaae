// Observing handle: reads null once its target is destroyed; never changes a count.
#pragma once

#include <Engine/CBaseObject.h>
#include <Engine/ZenthicAssert.h>

namespace Zenthic3D
{
template <class T> class Weak
{
public:
    Weak() = default;
    Weak(T* object) { Set(object); }
    Weak(const Weak& other) { Set(other.Get()); }
    ~Weak() { Set(nullptr); }

    Weak& operator=(T* object)
    {
        Set(object);
        return *this;
    }
    Weak& operator=(const Weak& other)
    {
        Set(other.Get());
        return *this;
    }

    T* operator->() const
    {
        ZASSERT(m_pRef);
        return Get();
    }
    T* Get() const { return static_cast<T*>(m_pRef); }
    explicit operator bool() const { return m_pRef != nullptr; }

private:
    void Set(T* object)
    {
        CBaseObject* target = object;
        if (target == m_pRef)
            return;
        if (m_pRef)
            m_pRef->RemoveReference(&m_pRef);
        m_pRef = target;
        if (m_pRef)
            m_pRef->CreateReference(&m_pRef);
    }

    // Kept as the base type so the target can null it without knowing T.
    CBaseObject* m_pRef = nullptr;
};
} // namespace Zenthic3D
