#include <Engine/CSmallObjectPool.h>

#include <cstdlib>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define VORN_POOL_DISABLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_POOL_DISABLED 1
#endif
#endif

namespace Zenthic3D
{
namespace
{
void* AllocateFromHeap(size_t size)
{
    void* memory = malloc(size);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}
} // namespace

#ifdef VORN_POOL_DISABLED
// The address sanitizer must see every allocation to find misuse.
void* CSmallObjectPool::Allocate(size_t size)
{
    return AllocateFromHeap(size);
}

void CSmallObjectPool::Free(void* memory, size_t)
{
    free(memory);
}
#else
namespace
{
constexpr size_t GRANULE = 16;
constexpr size_t CLASS_COUNT = 8;
constexpr size_t LARGEST = GRANULE * CLASS_COUNT;
// Bounds what one thread keeps after a burst of values.
constexpr size_t MAX_KEPT = 1024;

struct tFreeBlock
{
    tFreeBlock* m_pNext;
};

// Plain thread-locals need no construction check on each access; the clean-up object that frees
// the lists when the thread ends is touched only once per thread.
__attribute__((tls_model("initial-exec"))) thread_local tFreeBlock* t_Heads[CLASS_COUNT];
__attribute__((tls_model("initial-exec"))) thread_local size_t t_Counts[CLASS_COUNT];
__attribute__((tls_model("initial-exec"))) thread_local bool t_bCleanupRegistered;

class CThreadCleanup
{
public:
    ~CThreadCleanup()
    {
        for (size_t sizeClass = 0; sizeClass < CLASS_COUNT; ++sizeClass)
        {
            while (t_Heads[sizeClass])
                free(std::exchange(t_Heads[sizeClass], t_Heads[sizeClass]->m_pNext));
            t_Counts[sizeClass] = 0;
        }
    }
    void Touch() {}
};

thread_local CThreadCleanup t_Cleanup;

void* Take(size_t sizeClass)
{
    tFreeBlock* block = t_Heads[sizeClass];
    if (!block)
        return nullptr;
    t_Heads[sizeClass] = block->m_pNext;
    --t_Counts[sizeClass];
    return block;
}

bool Keep(void* memory, size_t sizeClass)
{
    if (t_Counts[sizeClass] >= MAX_KEPT)
        return false;
    if (!t_bCleanupRegistered)
    {
        t_Cleanup.Touch();
        t_bCleanupRegistered = true;
    }
    auto* block = static_cast<tFreeBlock*>(memory);
    block->m_pNext = t_Heads[sizeClass];
    t_Heads[sizeClass] = block;
    ++t_Counts[sizeClass];
    return true;
}

size_t SizeClass(size_t size)
{
    return (size + GRANULE - 1) / GRANULE - 1;
}

} // namespace

void* CSmallObjectPool::Allocate(size_t size)
{
    if (size == 0 || size > LARGEST)
        return AllocateFromHeap(size);
    size_t sizeClass = SizeClass(size);
    if (void* memory = Take(sizeClass))
        return memory;
    return AllocateFromHeap((sizeClass + 1) * GRANULE);
}

void CSmallObjectPool::Free(void* memory, size_t size)
{
    if (!memory)
        return;
    if (size == 0 || size > LARGEST || !Keep(memory, SizeClass(size)))
        free(memory);
}
#endif
} // namespace Zenthic3D
