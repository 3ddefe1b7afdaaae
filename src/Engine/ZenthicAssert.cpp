/*
 * Logs a failed assertion's file, function, line and expression as an error, unless g_bAsserts is
 * false.
 */
#include <Engine/ZenthicAssert.h>

#include <Engine/Context.h>

namespace Zenthic3D
{
// Setting this to false silences every assertion message.
bool g_bAsserts = true;

void _GShowAssert(const char* expression, const char* file, const char* function, int line)
{
    if (!g_bAsserts)
        return;
    GLogMessage(LOG_ERROR, "Assertion failed!\n\nFile: %s\nFunction: %s\nLine: %d\n\nExpression: %s", file,
                function, line, expression);
}
} // namespace Zenthic3D
