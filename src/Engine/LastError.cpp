#include <Engine/LastError.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Zenthic3D
{
namespace
{
char g_szError[LAST_ERROR_SIZE];
}

void SetError(const char* format, ...)
{
    // Formatting straight into the text keeps its first 1023 characters.
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(g_szError, sizeof(g_szError), format, arguments);
    va_end(arguments);
}

void ClearError()
{
    g_szError[0] = '\0';
}

const char* GetLastError()
{
    return g_szError;
}
} // namespace Zenthic3D
