// Number values handed to native calls over and over. A value whose only holder is the cache is
// refilled for the next call instead of making a new one; values a native kept stay untouched.
#pragma once

#include <Engine/Strong.h>

#include <vector>

namespace Zenthic3D
{
template <class TValue> class CReusableValues
{
public:
    // A value (the caller owns one reference) holding `value`.
    template <class T> TValue* Take(const T& value)
    {
        for (Strong<TValue>& held : m_Values)
        {
            if (held->GetRefCount() == 1)
            {
                held->SetValue(value);
                held->AddRef();
                return held.Get();
            }
        }
        auto* created = new TValue(value);
        if (m_Values.size() < CAPACITY)
        {
            created->AddRef();
            m_Values.emplace_back(created);
        }
        return created;
    }

private:
    // Enough for the arguments of a few nested calls.
    static constexpr size_t CAPACITY = 16;

    std::vector<Strong<TValue>> m_Values;
};
} // namespace Zenthic3D
