// Per-language objects attached to a registered class, keyed by the binding's id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class ReflectedUserData
{
public:
    struct Slot;
    using Destructor = void (*)(Slot* slot);
    struct Slot
    {
        uint32_t m_Key;
        Destructor m_pDestructor;
        void* m_pData;
    };
    static constexpr size_t MAX_SLOTS = 16;

    ReflectedUserData() = default;
    ~ReflectedUserData();
    ReflectedUserData(const ReflectedUserData&) = delete;
    ReflectedUserData& operator=(const ReflectedUserData&) = delete;

    // The address of the new slot's pointer; null once the table is full.
    void** AddUserData(uint32_t key, Destructor destructor);
    // The pointer stored under the key, or null.
    void* GetUserData(uint32_t key) const;
    // Calls each slot's destructor and empties the table.
    void ClearUserData();

private:
    Slot m_rgUserData[MAX_SLOTS] = {};
    size_t m_UserDataCount = 0;
};
} // namespace Zenthic3D
