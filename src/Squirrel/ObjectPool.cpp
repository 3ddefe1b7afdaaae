#include <Squirrel/ObjectPool.h>

#include <new>

// Sanitizer builds hand every object to operator new so use-after-free stays detectable.
#if defined(__SANITIZE_ADDRESS__)
#define SQUIRREL_POOL_BYPASS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define SQUIRREL_POOL_BYPASS 1
#endif
#endif

namespace SquirrelEngine
{

ObjectPool::~ObjectPool()
{
    for (void* b : blocks)
        ::operator delete(b);
}

void* ObjectPool::allocate(size_t size)
{
    size_t total = (size + sizeof(Header) + kGrain - 1) & ~(kGrain - 1);
    Header* h;
#if defined(SQUIRREL_POOL_BYPASS)
    bool pooled = false;
#else
    bool pooled = total <= kLargest;
#endif
    if (!pooled)
    {
        h = static_cast<Header*>(::operator new(total));
        h->pool = nullptr;
    }
    else if (FreeChunk* c = freeLists[total / kGrain])
    {
        freeLists[total / kGrain] = c->next;
        h = reinterpret_cast<Header*>(c);
        h->pool = this;
    }
    else
    {
        h = static_cast<Header*>(refill(total));
        h->pool = this;
    }
    h->size = total;
    return h + 1;
}

void* ObjectPool::refill(size_t size)
{
    if (size_t(limit - cursor) < size)
    {
        // the rest of the old block is left unused: at most one chunk's worth
        blocks.reserve(blocks.size() + 1);
        char* b = static_cast<char*>(::operator new(kBlockSize));
        blocks.push_back(b);
        cursor = b;
        limit = b + kBlockSize;
    }
    void* p = cursor;
    cursor += size;
    return p;
}

void ObjectPool::release(void* p)
{
    if (!p)
        return;
    Header* h = static_cast<Header*>(p) - 1;
    ObjectPool* pool = h->pool;
    if (!pool)
    {
        ::operator delete(h);
        return;
    }
    FreeChunk* c = reinterpret_cast<FreeChunk*>(h);
    size_t cls = h->size / kGrain;
    c->next = pool->freeLists[cls];
    pool->freeLists[cls] = c;
}

} // namespace SquirrelEngine
