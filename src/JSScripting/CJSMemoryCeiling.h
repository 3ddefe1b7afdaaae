// What the scripts of one JavaScript machine may hold: the collector's heap together with the contents
// of array buffers, which the engine keeps outside that heap and does not bound. Scripts make buffer
// contents only through the constructors and methods Install() puts in each realm; those take every
// buffer larger than a small view from here, counted until the collector frees it. Owned by the
// machine; it outlives the machine's context, whose buffers it frees.
#pragma once

#include <jsapi.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_set>

namespace Zenthic3D
{
class CJSMemoryCeiling
{
public:
    CJSMemoryCeiling() = default;
    CJSMemoryCeiling(const CJSMemoryCeiling&) = delete;
    CJSMemoryCeiling& operator=(const CJSMemoryCeiling&) = delete;

    // 0 lifts the ceiling.
    void SetLimit(size_t bytes) { m_Limit = bytes; }
    size_t GetLimit() const { return m_Limit; }
    size_t GetBufferBytes() const { return m_BufferBytes.load(std::memory_order_relaxed); }

    // Puts the counting buffer constructors and methods in the current realm, before any script runs
    // there.
    static bool Install(JSContext* context);
    // A zeroed buffer of the current realm, counted; null with a RangeError pending past the ceiling.
    JSObject* NewBuffer(JSContext* context, double bytes);
    // Whether `bytes` more fit, collecting garbage once if they do not; false with a RangeError pending.
    bool Reserve(JSContext* context, double bytes);
    // Whether the buffer's contents come from here.
    bool IsCounted(JSObject* buffer);

private:
    static bool AllocateNative(JSContext* context, unsigned argumentCount, JS::Value* values);
    static bool ReserveNative(JSContext* context, unsigned argumentCount, JS::Value* values);
    static bool IsCountedNative(JSContext* context, unsigned argumentCount, JS::Value* values);
    static void FreeContents(void* contents, void* userData);
    bool Fits(JSContext* context, double bytes) const;

    size_t m_Limit = 0;
    // Freed contents are uncounted wherever the engine finalises their buffer, on any thread.
    std::atomic<size_t> m_BufferBytes{0};
    std::mutex m_Mutex;
    std::unordered_set<const void*> m_Contents;
};
} // namespace Zenthic3D
