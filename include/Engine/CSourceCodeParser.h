// Reads the enumerations of a C header (the small subset used by the game's enumeration headers)
// and defines every enumerator as a signed constant.
#pragma once

#include <Engine/CLexer.h>
#include <Engine/Stream.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Zenthic3D
{
class CDefineHandlers;

class CSourceCodeParser
{
public:
    explicit CSourceCodeParser(CDefineHandlers* defines);

    // Parses the whole stream. Stops at the first error, logs it as "<name>(<line>): <message>"
    // and returns false; what was defined before the error stays defined.
    bool Assemble(Stream* stream, const char* name);

    // The message of the last error, empty when there was none.
    const char* GetError() const { return m_szError; }
    // Size in bytes of a registered type name; 0 for the signed/unsigned modifiers, -1 if unknown.
    int GetTypeSize(const std::string& name) const;

private:
    bool ParseFile();
    bool ParseUnderlyingType();
    bool ParseBody();
    void DefineEnumerator(const std::string& name, uint32_t value);

    bool Next();
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Unexpected();
    bool Expected(int32_t token);
    static std::string Describe(int32_t token);

    CDefineHandlers* m_pDefines;
    CLexer m_Lexer;
    int32_t m_Token = CLexer::TK_EOF;
    std::unordered_map<std::string, int> m_Types;
    std::unordered_map<std::string, uint32_t> m_Values; // enumerators of the file being parsed
    char m_szError[CLexer::MAX_ERROR_LENGTH];
};
} // namespace Zenthic3D
