// Owning handle: holds one counted reference to a CRefCounted object.
#pragma once

#include <Engine/ZenthicAssert.h>

#include <utility>

namespace Zenthic3D
{
template <class T> class Strong
{
public:
    Strong() = default;
    // Takes over the reference the creator holds: no increment.
    Strong(T* object) : m_pRef(object) {}
    // A reference of its own to an object others own: keeps a borrowed object alive while calls
    // that may drop the other references run.
    static Strong Retain(T* object)
    {
        if (object)
            object->AddRef();
        return Strong(object);
    }
    Strong(const Strong& other) : m_pRef(other.m_pRef)
    {
        if (m_pRef)
            m_pRef->AddRef();
    }
    Strong(Strong&& other) noexcept : m_pRef(std::exchange(other.m_pRef, nullptr)) {}
    ~Strong()
    {
        if (m_pRef)
            m_pRef->Release();
    }

    // Assignment shares the object: the new one gains a reference, the old one loses one.
    Strong& operator=(T* object)
    {
        if (object == m_pRef)
            return *this;
        if (object)
            object->AddRef();
        T* old = std::exchange(m_pRef, object);
        if (old)
            old->Release();
        return *this;
    }
    Strong& operator=(const Strong& other) { return *this = other.m_pRef; }
    Strong& operator=(Strong&& other) noexcept
    {
        if (this != &other)
        {
            T* old = std::exchange(m_pRef, std::exchange(other.m_pRef, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    T* operator->() const
    {
        ZASSERT(m_pRef);
        return m_pRef;
    }
    T& operator*() const { return *m_pRef; }
    T* Get() const { return m_pRef; }
    explicit operator bool() const { return m_pRef != nullptr; }
    // Gives up the held reference to the caller.
    T* Detach() { return std::exchange(m_pRef, nullptr); }

private:
    T* m_pRef = nullptr;
};
} // namespace Zenthic3D
