// Recursive mutex: the same thread may lock it again.
#pragma once

#include <mutex>

namespace Zenthic3D
{
class CLockable
{
public:
    void Lock() { m_Mutex.lock(); }
    void Unlock() { m_Mutex.unlock(); }
    // For std::lock_guard and friends.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_Mutex;
};
} // namespace Zenthic3D
