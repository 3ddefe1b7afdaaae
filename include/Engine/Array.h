// Fixed-capacity slot table with stable indices: removing an element never moves another.
#pragma once

#include <Engine/ZenthicAssert.h>

#include <cstddef>
#include <vector>

namespace Zenthic3D
{
template <class T> class Array
{
public:
    static constexpr size_t INVALID_INDEX = static_cast<size_t>(-1);

    explicit Array(size_t capacity) : m_Size(capacity), m_Used(capacity, 0), m_Elements(capacity) {}

    // Puts the item into the lowest free slot; INVALID_INDEX when the table is full.
    size_t Add(const T& item)
    {
        if (m_Count >= m_Size)
            return INVALID_INDEX;
        for (size_t index = m_LowestFree; index < m_Size; ++index)
        {
            if (!m_Used[index])
            {
                m_Used[index] = 1;
                m_Elements[index] = item;
                ++m_Count;
                m_LowestFree = index + 1;
                return index;
            }
        }
        return INVALID_INDEX;
    }

    T& GetAt(size_t index)
    {
        ZASSERT(index < m_Size);
        return m_Elements[index < m_Size ? index : 0];
    }
    bool IsUsed(size_t index) const { return index < m_Size && m_Used[index]; }

    // Frees the slot; the element cell keeps its old value.
    void RemoveAt(size_t index)
    {
        if (!ZASSERT(index < m_Size) || !m_Used[index])
            return;
        m_Used[index] = 0;
        --m_Count;
        if (index < m_LowestFree)
            m_LowestFree = index;
    }

    size_t GetSize() const { return m_Size; }
    size_t GetCount() const { return m_Count; }

private:
    size_t m_Size;
    size_t m_Count = 0;
    // No free slot lies below this index.
    size_t m_LowestFree = 0;
    std::vector<unsigned char> m_Used;
    std::vector<T> m_Elements;
};
} // namespace Zenthic3D
