// Intrusively reference-counted object; a new object starts owned once by its creator.
#pragma once

#include <Engine/CBase.h>

#include <atomic>
#include <cstdint>

namespace Zenthic3D
{
class CRefCounted : public CBase
{
public:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;
    virtual ~CRefCounted() = default;

    virtual int32_t GetRefCount() const { return m_RefCount.load(); }
    virtual int32_t AddRef() { return m_RefCount.fetch_add(1) + 1; }
    // Deletes the object when the count drops from 1 (or less); returns the new count, 0 when deleted.
    virtual int32_t Release();

protected:
    // Decrements and returns the value before the decrement.
    int32_t DecrementRef() { return m_RefCount.fetch_sub(1); }

private:
    std::atomic<int32_t> m_RefCount{1};
};
} // namespace Zenthic3D
