// The engine-wide last-error text: native calls and module entry points report failures through it,
// and the script bindings raise it as the script error.
#pragma once

namespace Zenthic3D
{
constexpr int LAST_ERROR_SIZE = 1024;

// Formats the text and keeps at most its first 1023 characters.
void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ClearError();
const char* GetLastError();
} // namespace Zenthic3D
