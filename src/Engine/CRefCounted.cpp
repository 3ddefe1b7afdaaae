#include <Engine/CRefCounted.h>

namespace Zenthic3D
{
int32_t CRefCounted::Release()
{
    // A sole owner races nobody: no other reference exists that could be added or dropped meanwhile.
    if (m_RefCount.load(std::memory_order_acquire) == 1)
    {
        delete this;
        return 0;
    }
    int32_t before = DecrementRef();
    if (before > 1)
        return before - 1;
    delete this;
    return 0;
}
} // namespace Zenthic3D
