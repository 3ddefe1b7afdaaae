#include <Engine/CLexer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zenthic3D
{
namespace
{
struct tKeyword
{
    const char* text;
    int32_t token;
};

const tKeyword KEYWORDS[] = {
    {"while", CLexer::TK_WHILE},
    {"do", CLexer::TK_DO},
    {"if", CLexer::TK_IF},
    {"else", CLexer::TK_ELSE},
    {"break", CLexer::TK_BREAK},
    {"continue", CLexer::TK_CONTINUE},
    {"return", CLexer::TK_RETURN},
    {"null", CLexer::TK_NULL},
    {"function", CLexer::TK_FUNCTION},
    {"let", CLexer::TK_LET},
    {"for", CLexer::TK_FOR},
    {"foreach", CLexer::TK_FOREACH},
    {"in", CLexer::TK_IN},
    {"typeof", CLexer::TK_TYPEOF},
    {"base", CLexer::TK_BASE},
    {"delete", CLexer::TK_DELETE},
    {"try", CLexer::TK_TRY},
    {"catch", CLexer::TK_CATCH},
    {"throw", CLexer::TK_THROW},
    {"clone", CLexer::TK_CLONE},
    {"yield", CLexer::TK_YIELD},
    {"resume", CLexer::TK_RESUME},
    {"switch", CLexer::TK_SWITCH},
    {"case", CLexer::TK_CASE},
    {"default", CLexer::TK_DEFAULT},
    {"this", CLexer::TK_THIS},
    {"class", CLexer::TK_CLASS},
    {"extends", CLexer::TK_EXTENDS},
    {"constructor", CLexer::TK_CONSTRUCTOR},
    {"instanceof", CLexer::TK_INSTANCEOF},
    {"true", CLexer::TK_TRUE},
    {"false", CLexer::TK_FALSE},
    {"static", CLexer::TK_STATIC},
    {"enum", CLexer::TK_ENUM},
    {"const", CLexer::TK_CONST},
    {"__LINE__", CLexer::TK___LINE__},
    {"__FILE__", CLexer::TK___FILE__},
    {"rawcall", CLexer::TK_RAWCALL},
    {"end", CLexer::TK_END},
};

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool IsIdentifierStart(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierPart(int c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

int HexValue(int c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

const char* const CLexer::rgpszTokens[TK_LAST - TK_IDENTIFIER] = {
    "identifier", "string",     "integer",     "float",      "TK_WHILE",       "TK_DO",         "TK_IF",
    "TK_ELSE",    "TK_BREAK",   "TK_CONTINUE", "TK_RETURN",  "TK_NULL",        "TK_FUNCTION",   "TK_LET",
    "TK_FOR",     "TK_FOREACH", "TK_IN",       "TK_TYPEOF",  "TK_BASE",        "TK_DELETE",     "TK_TRY",
    "TK_CATCH",   "TK_THROW",   "TK_CLONE",    "TK_YIELD",   "TK_RESUME",      "TK_SWITCH",     "TK_CASE",
    "TK_DEFAULT", "TK_THIS",    "TK_CLASS",    "TK_EXTENDS", "TK_CONSTRUCTOR", "TK_INSTANCEOF", "TK_TRUE",
    "TK_FALSE",   "TK_STATIC",  "TK_ENUM",     "TK_CONST",   "TK___LINE__",    "TK___FILE__",   "TK_RAWCALL",
    "TK_END",
};

CLexer::CLexer()
{
    m_szError[0] = '\0';
}

void CLexer::Open(Stream* stream)
{
    std::string text;
    char buffer[4096];
    while (size_t count = stream->Read(buffer, sizeof(buffer)))
        text.append(buffer, count);
    Open(text.data(), text.size());
}

void CLexer::Open(const char* text, size_t length)
{
    m_Text.assign(text, length);
    m_Position = 0;
    m_Line = 1;
    m_bFailed = false;
    m_String.clear();
    m_Integer = 0;
    m_Float = 0.0;
    m_szError[0] = '\0';
}

const char* CLexer::GetTokenName(int32_t token)
{
    if (token < TK_IDENTIFIER || token >= TK_LAST)
        return nullptr;
    return rgpszTokens[token - TK_IDENTIFIER];
}

int32_t CLexer::Fail(const char* message)
{
    m_bFailed = true;
    snprintf(m_szError, sizeof(m_szError), "%s", message);
    return TK_ERROR;
}

// The byte `ahead` places on, or -1 past the end: NUL bytes in the text are characters like any other.
int CLexer::Peek(size_t ahead) const
{
    size_t position = m_Position + ahead;
    return position < m_Text.size() ? static_cast<unsigned char>(m_Text[position]) : -1;
}

bool CLexer::SkipBlockComment()
{
    m_Position += 2;
    for (;;)
    {
        int c = Peek();
        if (c < 0)
            return false;
        if (c == '*' && Peek(1) == '/')
        {
            m_Position += 2;
            return true;
        }
        if (c == '\n')
            ++m_Line;
        ++m_Position;
    }
}

// Leaves the line feed for the main loop to count.
void CLexer::SkipToEndOfLine()
{
    while (Peek() >= 0 && Peek() != '\n')
        ++m_Position;
}

int32_t CLexer::Lex()
{
    if (m_bFailed)
        return TK_ERROR;
    for (;;)
    {
        int c = Peek();
        switch (c)
        {
        case -1:
            return TK_EOF;
        case '\n':
            ++m_Line;
            ++m_Position;
            continue;
        case ' ':
        case '\t':
        case '\r':
        case '\v':
        case '\f':
            ++m_Position;
            continue;
        case '#':
            SkipToEndOfLine();
            continue;
        case '/':
            if (Peek(1) == '/')
            {
                SkipToEndOfLine();
                continue;
            }
            if (Peek(1) == '*')
            {
                if (!SkipBlockComment())
                    return Fail("missing \"*/\" in comment");
                continue;
            }
            ++m_Position;
            return '/';
        case '"':
        case '\'':
            return ReadString(static_cast<char>(c));
        default:
            break;
        }
        if (IsIdentifierStart(c))
            return ReadIdentifier();
        if (IsDigit(c))
            return ReadNumber();
        if (c < 0x20 || c == 0x7F)
            return Fail("unexpected character(control)");
        ++m_Position;
        return c;
    }
}

int32_t CLexer::ReadIdentifier()
{
    size_t start = m_Position;
    while (IsIdentifierPart(Peek()))
        ++m_Position;
    m_String.assign(m_Text, start, m_Position - start);
    for (const tKeyword& keyword : KEYWORDS)
    {
        if (m_String == keyword.text)
            return keyword.token;
    }
    return TK_IDENTIFIER;
}

// Integer values wrap at 64 bits; the caller decides what a value too large for it means.
int32_t CLexer::ReadNumber()
{
    size_t start = m_Position;
    uint64_t value = 0;
    if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X'))
    {
        m_Position += 2;
        int digits = 0;
        for (int digit = HexValue(Peek()); digit >= 0; digit = HexValue(Peek()))
        {
            if (++digits > 8)
                return Fail("too many digits for an Hex number");
            value = value * 16 + static_cast<uint64_t>(digit);
            ++m_Position;
        }
        m_Integer = value;
        return TK_INTEGER;
    }
    if (Peek() == '0' && IsDigit(Peek(1)))
    {
        ++m_Position;
        while (IsDigit(Peek()))
        {
            if (Peek() > '7')
                return Fail("invalid octal number");
            value = value * 8 + static_cast<uint64_t>(Peek() - '0');
            ++m_Position;
        }
        m_Integer = value;
        return TK_INTEGER;
    }

    bool isFloat = false;
    while (IsDigit(Peek()))
    {
        value = value * 10 + static_cast<uint64_t>(Peek() - '0');
        ++m_Position;
    }
    if (Peek() == '.')
    {
        isFloat = true;
        ++m_Position;
        while (IsDigit(Peek()))
            ++m_Position;
    }
    if (Peek() == 'e' || Peek() == 'E')
    {
        isFloat = true;
        ++m_Position;
        if (Peek() == '+' || Peek() == '-')
            ++m_Position;
        if (!IsDigit(Peek()))
            return Fail("exponent expected");
        while (IsDigit(Peek()))
            ++m_Position;
    }
    if (isFloat)
    {
        std::string text(m_Text, start, m_Position - start);
        m_Float = strtod(text.c_str(), nullptr);
        return TK_FLOAT;
    }
    m_Integer = value;
    return TK_INTEGER;
}

int32_t CLexer::ReadString(char quote)
{
    ++m_Position;
    m_String.clear();
    for (;;)
    {
        int c = Peek();
        if (c < 0 || c == '\n')
            return Fail("error parsing the string");
        ++m_Position;
        if (c == quote)
            return TK_STRING_LITERAL;
        if (c != '\\')
        {
            m_String += static_cast<char>(c);
            continue;
        }
        int escape = Peek();
        ++m_Position;
        switch (escape)
        {
        case 't':
            m_String += '\t';
            break;
        case 'a':
            m_String += '\a';
            break;
        case 'b':
            m_String += '\b';
            break;
        case 'n':
            m_String += '\n';
            break;
        case 'r':
            m_String += '\r';
            break;
        case 'v':
            m_String += '\v';
            break;
        case 'f':
            m_String += '\f';
            break;
        case '0':
            m_String += '\0';
            break;
        case '\\':
        case '"':
        case '\'':
            m_String += static_cast<char>(escape);
            break;
        case 'x':
        {
            int first = HexValue(Peek());
            if (first < 0)
                return Fail("error parsing the string");
            ++m_Position;
            int code = first;
            int second = HexValue(Peek());
            if (second >= 0)
            {
                code = code * 16 + second;
                ++m_Position;
            }
            m_String += static_cast<char>(code);
            break;
        }
        default:
            return Fail("error parsing the string");
        }
    }
}
} // namespace Zenthic3D
