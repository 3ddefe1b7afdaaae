// Engine assertions: reported through the log when switched on, execution always continues.
#pragma once

namespace Zenthic3D
{
// Whether failed assertions are reported; the server switches it off at start-up.
extern bool g_bAsserts;

void _GShowAssert(const char* expression, const char* file, const char* function, int line);
} // namespace Zenthic3D

// Evaluates to the condition so callers can still bail out when the check fails.
#define ZASSERT(expression)                                                                                  \
    ((expression) ? true : (::Zenthic3D::_GShowAssert(#expression, __FILE__, __func__, __LINE__), false))
