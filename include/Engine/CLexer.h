// Tokeniser for C-like source text such as the game's enumeration headers. Works on a copy of the
// whole text; errors stop lexing and leave a message instead of throwing.
#pragma once

#include <Engine/Stream.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zenthic3D
{
class CLexer
{
public:
    // Single-character punctuation is returned as the character itself (1 to 255).
    enum eToken : int32_t
    {
        TK_ERROR = -1,
        TK_EOF = 0,
        TK_IDENTIFIER = 258,
        TK_STRING_LITERAL,
        TK_INTEGER,
        TK_FLOAT,
        TK_WHILE,
        TK_DO,
        TK_IF,
        TK_ELSE,
        TK_BREAK,
        TK_CONTINUE,
        TK_RETURN,
        TK_NULL,
        TK_FUNCTION,
        TK_LET,
        TK_FOR,
        TK_FOREACH,
        TK_IN,
        TK_TYPEOF,
        TK_BASE,
        TK_DELETE,
        TK_TRY,
        TK_CATCH,
        TK_THROW,
        TK_CLONE,
        TK_YIELD,
        TK_RESUME,
        TK_SWITCH,
        TK_CASE,
        TK_DEFAULT,
        TK_THIS,
        TK_CLASS,
        TK_EXTENDS,
        TK_CONSTRUCTOR,
        TK_INSTANCEOF,
        TK_TRUE,
        TK_FALSE,
        TK_STATIC,
        TK_ENUM,
        TK_CONST,
        TK___LINE__,
        TK___FILE__,
        TK_RAWCALL,
        TK_END,
        TK_LAST,
    };

    // Names of the tokens from TK_IDENTIFIER up to TK_LAST, for messages.
    static const char* const rgpszTokens[TK_LAST - TK_IDENTIFIER];
    static constexpr size_t MAX_ERROR_LENGTH = 512;

    CLexer();

    // Reads the stream from its position to the end and starts at line 1.
    void Open(Stream* stream);
    void Open(const char* text, size_t length);

    // The next token; TK_EOF at the end of the text, TK_ERROR (repeatedly) after an error.
    int32_t Lex();

    // A token's name from the table, or null for punctuation and the end of the text.
    static const char* GetTokenName(int32_t token);

    // Text of the last identifier or string literal.
    const std::string& GetString() const { return m_String; }
    // Value of the last integer literal, cut to 64 bits.
    uint64_t GetInteger() const { return m_Integer; }
    double GetFloat() const { return m_Float; }
    int32_t GetLine() const { return m_Line; }
    const char* GetError() const { return m_szError; }

private:
    int32_t Fail(const char* message);
    int Peek(size_t ahead = 0) const;
    bool SkipBlockComment();
    void SkipToEndOfLine();
    int32_t ReadIdentifier();
    int32_t ReadNumber();
    int32_t ReadString(char quote);

    std::string m_Text;
    size_t m_Position = 0;
    int32_t m_Line = 1;
    bool m_bFailed = false;
    std::string m_String;
    uint64_t m_Integer = 0;
    double m_Float = 0.0;
    char m_szError[MAX_ERROR_LENGTH];
};
} // namespace Zenthic3D
