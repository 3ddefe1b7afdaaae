// Text helpers shared by the configuration readers.
#pragma once

namespace Zenthic3D
{
class StringManager
{
public:
    // Exactly "true"/"1" or "false"/"0"; any other text leaves `value` alone and returns false so the
    // caller keeps its default.
    static bool ToBoolean(const char* text, bool& value);
};
} // namespace Zenthic3D
