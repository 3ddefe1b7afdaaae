#include <Engine/CRefCounted.h>

namespace Zenthic3D
{
int32_t CRefCounted::Release()
{
    int32_t before = DecrementRef();
    if (before > 1)
        return before - 1;
    delete this;
    return 0;
}
} // namespace Zenthic3D
