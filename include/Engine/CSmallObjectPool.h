// Per-thread free lists for the small objects made and dropped on every script call (argument
// values), so a call does not pay the general allocator for each one.
#pragma once

#include <cstddef>

namespace Zenthic3D
{
class CSmallObjectPool
{
public:
    static void* Allocate(size_t size);
    // `size` must be the size given to Allocate.
    static void Free(void* memory, size_t size);
};
} // namespace Zenthic3D
