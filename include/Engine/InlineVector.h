// A growable list of plain values that keeps its first N elements inside the object, so short lists
// (call arguments, results) never touch the heap.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Zenthic3D
{
template <class T, size_t N> class InlineVector
{
    static_assert(std::is_trivially_copyable<T>::value, "elements are moved with memcpy");

public:
    InlineVector() = default;
    InlineVector(InlineVector&& other) noexcept { TakeFrom(other); }
    InlineVector& operator=(InlineVector&& other) noexcept
    {
        if (this != &other)
        {
            FreeHeap();
            TakeFrom(other);
        }
        return *this;
    }
    InlineVector(const InlineVector&) = delete;
    InlineVector& operator=(const InlineVector&) = delete;
    ~InlineVector() { FreeHeap(); }

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    T* begin() { return m_pData; }
    T* end() { return m_pData + m_Size; }
    const T* begin() const { return m_pData; }
    const T* end() const { return m_pData + m_Size; }
    T& operator[](size_t index) { return m_pData[index]; }
    const T& operator[](size_t index) const { return m_pData[index]; }

    void clear() { m_Size = 0; }
    void pop_back() { --m_Size; }
    bool contains(const T& value) const
    {
        for (size_t index = 0; index < m_Size; ++index)
        {
            if (m_pData[index] == value)
                return true;
        }
        return false;
    }
    // Removes the first element equal to `value` by moving the last one into its place.
    bool remove_unordered(const T& value)
    {
        for (size_t index = 0; index < m_Size; ++index)
        {
            if (m_pData[index] == value)
            {
                m_pData[index] = m_pData[--m_Size];
                return true;
            }
        }
        return false;
    }
    void push_back(const T& value)
    {
        if (m_Size == m_Capacity)
            reserve(m_Capacity * 2);
        m_pData[m_Size++] = value;
    }
    void reserve(size_t capacity)
    {
        if (capacity <= m_Capacity)
            return;
        T* data = static_cast<T*>(malloc(capacity * sizeof(T)));
        if (!data)
            throw std::bad_alloc();
        if (m_Size)
            memcpy(data, m_pData, m_Size * sizeof(T));
        FreeHeap();
        m_pData = data;
        m_Capacity = capacity;
    }

private:
    void FreeHeap()
    {
        if (m_pData != m_Inline)
            free(m_pData);
        m_pData = m_Inline;
        m_Capacity = N;
    }
    // Leaves `other` empty.
    void TakeFrom(InlineVector& other)
    {
        if (other.m_pData == other.m_Inline)
        {
            memcpy(m_Inline, other.m_Inline, other.m_Size * sizeof(T));
            m_pData = m_Inline;
            m_Capacity = N;
        }
        else
        {
            m_pData = other.m_pData;
            m_Capacity = other.m_Capacity;
            other.m_pData = other.m_Inline;
            other.m_Capacity = N;
        }
        m_Size = std::exchange(other.m_Size, 0);
    }

    T m_Inline[N];
    T* m_pData = m_Inline;
    size_t m_Size = 0;
    size_t m_Capacity = N;
};
} // namespace Zenthic3D
