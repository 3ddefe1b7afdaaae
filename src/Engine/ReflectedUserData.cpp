#include <Engine/ReflectedUserData.h>
#include <Engine/ZenthicAssert.h>

#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

namespace Zenthic3D
{
ReflectedUserData::~ReflectedUserData()
{
    ClearUserData();
}

void** ReflectedUserData::AddUserData(uint32_t key, Destructor destructor)
{
    if (!ZASSERT(m_UserDataCount < ARRAY_COUNT(m_rgUserData)))
        return nullptr;
    Slot& slot = m_rgUserData[m_UserDataCount++];
    slot = Slot{key, destructor, nullptr};
    return &slot.m_pData;
}

void* ReflectedUserData::GetUserData(uint32_t key) const
{
    for (size_t i = 0; i < m_UserDataCount; ++i)
    {
        if (m_rgUserData[i].m_Key == key)
            return m_rgUserData[i].m_pData;
    }
    return nullptr;
}

void ReflectedUserData::ClearUserData()
{
    for (size_t i = 0; i < m_UserDataCount; ++i)
    {
        if (m_rgUserData[i].m_pDestructor)
            m_rgUserData[i].m_pDestructor(&m_rgUserData[i]);
        m_rgUserData[i] = Slot{};
    }
    m_UserDataCount = 0;
}
} // namespace Zenthic3D
