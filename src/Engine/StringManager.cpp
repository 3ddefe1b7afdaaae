/*
 * Parses boolean text by exact, case-sensitive match.
 */
#include <Engine/StringManager.h>

#include <cstring>

namespace Zenthic3D
{
bool StringManager::ToBoolean(const char* text, bool& value)
{
    if (!text)
        return false;
    if (strcmp(text, "true") == 0 || strcmp(text, "1") == 0)
    {
        value = true;
        return true;
    }
    if (strcmp(text, "false") == 0 || strcmp(text, "0") == 0)
    {
        value = false;
        return true;
    }
    // Anything else, such as "True" or "yes", fails and leaves value untouched.
    return false;
}
} // namespace Zenthic3D
