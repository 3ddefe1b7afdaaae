// Allocator of one runtime's script objects (strings, tables, instances, closures...): free lists
// per 16-byte size class carved from 64 KiB blocks, so creating and freeing the many small objects a
// script makes rarely reaches malloc. Owned by the Runtime and outlived by none of its objects.
#pragma once

#include <cstddef>
#include <vector>

namespace SquirrelEngine
{

class ObjectPool
{
public:
    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
    ~ObjectPool();

    void* allocate(size_t size);
    // Takes back memory from any pool's allocate; the header in front of it names the pool.
    static void release(void* p);

private:
    static constexpr size_t kGrain = 16;
    static constexpr size_t kLargest = 512; // header included; larger requests go to operator new
    static constexpr size_t kBlockSize = 64 * 1024;

    struct Header
    {
        ObjectPool* pool; // null: taken from operator new
        size_t size;      // header included
    };
    static_assert(sizeof(Header) == kGrain, "the header keeps objects 16-byte aligned");
    struct FreeChunk
    {
        FreeChunk* next;
    };

    void* refill(size_t size);

    FreeChunk* freeLists[kLargest / kGrain + 1] = {};
    char* cursor = nullptr; // unused tail of the newest block
    char* limit = nullptr;
    std::vector<void*> blocks;
};

} // namespace SquirrelEngine
