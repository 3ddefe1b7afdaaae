// Log message types, from plain text to critical failures.
#pragma once

namespace Zenthic3D
{
enum eLogType
{
    LOG_PLAIN = 0,
    LOG_VERBOSE = 1,
    LOG_DEBUG = 2,
    LOG_INFO = 3,
    LOG_WARNING = 4,
    LOG_ERROR = 5,
    LOG_CRITICAL = 6,
};
} // namespace Zenthic3D
