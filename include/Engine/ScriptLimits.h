// What scripts may spend: the time of one call from the server into a script (nested calls share
// the outermost call's time) and the memory of one language machine. Zero means no limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
struct ScriptLimits
{
    static constexpr uint32_t DEFAULT_TIME_LIMIT_MS = 5000;
    static constexpr size_t DEFAULT_MEMORY_LIMIT_BYTES = size_t(512) << 20;

    uint32_t m_TimeLimitMs = DEFAULT_TIME_LIMIT_MS;
    size_t m_MemoryLimitBytes = DEFAULT_MEMORY_LIMIT_BYTES;
};
} // namespace Zenthic3D
