#include <Squirrel/Lexer.h>

#include <cctype>
#include <cstdlib>
#include <unordered_map>

namespace SquirrelEngine
{

namespace
{
const std::unordered_map<std::string, Tok>& keywords()
{
    static const std::unordered_map<std::string, Tok> k = {{"base", Tok::Base},
                                                           {"break", Tok::Break},
                                                           {"case", Tok::Case},
                                                           {"catch", Tok::Catch},
                                                           {"class", Tok::Class},
                                                           {"clone", Tok::Clone},
                                                           {"continue", Tok::Continue},
                                                           {"const", Tok::Const},
                                                           {"default", Tok::Default},
                                                           {"delete", Tok::Delete},
                                                           {"else", Tok::Else},
                                                           {"enum", Tok::Enum},
                                                           {"extends", Tok::Extends},
                                                           {"for", Tok::For},
                                                           {"foreach", Tok::Foreach},
                                                           {"function", Tok::Function},
                                                           {"if", Tok::If},
                                                           {"in", Tok::In},
                                                           {"local", Tok::Local},
                                                           {"null", Tok::Null},
                                                           {"resume", Tok::Resume},
                                                           {"return", Tok::Return},
                                                           {"switch", Tok::Switch},
                                                           {"this", Tok::This},
                                                           {"throw", Tok::Throw},
                                                           {"try", Tok::Try},
                                                           {"typeof", Tok::Typeof},
                                                           {"while", Tok::While},
                                                           {"yield", Tok::Yield},
                                                           {"constructor", Tok::Constructor},
                                                           {"instanceof", Tok::Instanceof},
                                                           {"true", Tok::True},
                                                           {"false", Tok::False},
                                                           {"static", Tok::Static},
                                                           {"__LINE__", Tok::Line},
                                                           {"__FILE__", Tok::File},
                                                           {"rawcall", Tok::Rawcall}};
    return k;
}
} // namespace

Lexer::Lexer(std::function<int()> r) : reader(std::move(r))
{
    advance();
    column = 1;
}

void Lexer::advance()
{
    cur = reader();
    if (cur < 0)
        cur = 0;
    column++;
}

void Lexer::next()
{
    prevLine = line;
    newlineBefore = false;
    for (;;)
    {
        tokenLine = line;
        tokenColumn = column;
        switch (cur)
        {
        case 0:
            tok = Tok::End;
            return;
        case '\n':
            line++;
            newlineBefore = true;
            advance();
            column = 1;
            continue;
        case ' ':
        case '\t':
        case '\r':
            advance();
            continue;
        case '#':
            while (cur != '\n' && cur != 0)
                advance();
            continue;
        case '/':
            advance();
            if (cur == '/')
            {
                while (cur != '\n' && cur != 0)
                    advance();
                continue;
            }
            if (cur == '*')
            {
                advance();
                for (;;)
                {
                    if (cur == 0)
                        fail("missing \"*/\" in comment");
                    if (cur == '*')
                    {
                        advance();
                        if (cur == '/')
                        {
                            advance();
                            break;
                        }
                        continue;
                    }
                    if (cur == '\n')
                    {
                        line++;
                        newlineBefore = true;
                        advance();
                        column = 1;
                        continue;
                    }
                    advance();
                }
                continue;
            }
            if (cur == '=')
            {
                advance();
                tok = Tok::DivEq;
                return;
            }
            if (cur == '>')
            {
                advance();
                tok = Tok::AttrClose;
                return;
            }
            tok = Tok::Char;
            ch = '/';
            return;
        case '=':
            advance();
            if (cur == '=')
            {
                advance();
                tok = Tok::Eq;
                return;
            }
            tok = Tok::Char;
            ch = '=';
            return;
        case '<':
            advance();
            if (cur == '=')
            {
                advance();
                if (cur == '>')
                {
                    advance();
                    tok = Tok::Cmp3;
                    return;
                }
                tok = Tok::Le;
                return;
            }
            if (cur == '-')
            {
                advance();
                tok = Tok::NewSlot;
                return;
            }
            if (cur == '<')
            {
                advance();
                tok = Tok::Shl;
                return;
            }
            if (cur == '/')
            {
                advance();
                tok = Tok::AttrOpen;
                return;
            }
            tok = Tok::Char;
            ch = '<';
            return;
        case '>':
            advance();
            if (cur == '=')
            {
                advance();
                tok = Tok::Ge;
                return;
            }
            if (cur == '>')
            {
                advance();
                if (cur == '>')
                {
                    advance();
                    tok = Tok::UShr;
                    return;
                }
                tok = Tok::Shr;
                return;
            }
            tok = Tok::Char;
            ch = '>';
            return;
        case '!':
            advance();
            if (cur == '=')
            {
                advance();
                tok = Tok::Ne;
                return;
            }
            tok = Tok::Char;
            ch = '!';
            return;
        case '@':
            advance();
            if (cur != '"')
            {
                tok = Tok::Char;
                ch = '@';
                return;
            }
            readString('"', true);
            return;
        case '"':
        case '\'':
            readString(cur, false);
            return;
        case '{':
        case '}':
        case '(':
        case ')':
        case '[':
        case ']':
        case ';':
        case ',':
        case '?':
        case '^':
        case '~':
        case '$':
            tok = Tok::Char;
            ch = cur;
            advance();
            return;
        case '.':
            advance();
            if (cur != '.')
            {
                tok = Tok::Char;
                ch = '.';
                return;
            }
            advance();
            if (cur != '.')
                fail("invalid token '..'");
            advance();
            tok = Tok::Varargs;
            return;
        case '&':
            advance();
            if (cur == '&')
            {
                advance();
                tok = Tok::And;
                return;
            }
            tok = Tok::Char;
            ch = '&';
            return;
        case '|':
            advance();
            if (cur == '|')
            {
                advance();
                tok = Tok::Or;
                return;
            }
            tok = Tok::Char;
            ch = '|';
            return;
        case ':':
            advance();
            if (cur == ':')
            {
                advance();
                tok = Tok::DoubleColon;
                return;
            }
            tok = Tok::Char;
            ch = ':';
            return;
        case '*':
            advance();
            if (cur == '=')
            {
                advance();
                tok = Tok::MulEq;
                return;
            }
            tok = Tok::Char;
            ch = '*';
            return;
        case '%':
            advance();
            if (cur == '=')
            {
                advance();
                tok = Tok::ModEq;
                return;
            }
            tok = Tok::Char;
            ch = '%';
            return;
        case '-':
            advance();
            if (cur == '=')
            {
                advance();
                tok = Tok::MinusEq;
                return;
            }
            if (cur == '-')
            {
                advance();
                tok = Tok::Dec;
                return;
            }
            tok = Tok::Char;
            ch = '-';
            return;
        case '+':
            advance();
            if (cur == '=')
            {
                advance();
                tok = Tok::PlusEq;
                return;
            }
            if (cur == '+')
            {
                advance();
                tok = Tok::Inc;
                return;
            }
            tok = Tok::Char;
            ch = '+';
            return;
        default:
            if (std::isdigit(cur))
            {
                readNumber();
                return;
            }
            if (std::isalpha(cur) || cur == '_')
            {
                text.clear();
                while (std::isalnum(cur) || cur == '_')
                {
                    text += char(cur);
                    advance();
                }
                auto it = keywords().find(text);
                tok = it == keywords().end() ? Tok::Identifier : it->second;
                return;
            }
            if (std::iscntrl(cur))
                fail("unexpected character(control)");
            fail("Invalid character");
        }
    }
}

void Lexer::readString(int delim, bool verbatim)
{
    advance();
    text.clear();
    for (;;)
    {
        if (cur == 0)
            fail("unfinished string");
        if (cur == delim)
        {
            advance();
            if (verbatim && cur == delim)
            {
                text += char(delim);
                advance();
                continue;
            }
            break;
        }
        if (cur == '\n')
        {
            if (!verbatim)
                fail("newline in a constant");
            line++;
            text += '\n';
            advance();
            column = 1;
            continue;
        }
        if (cur == '\\' && !verbatim)
        {
            advance();
            switch (cur)
            {
            case 't':
                text += '\t';
                advance();
                break;
            case 'a':
                text += '\a';
                advance();
                break;
            case 'b':
                text += '\b';
                advance();
                break;
            case 'n':
                text += '\n';
                advance();
                break;
            case 'r':
                text += '\r';
                advance();
                break;
            case 'v':
                text += '\v';
                advance();
                break;
            case 'f':
                text += '\f';
                advance();
                break;
            case '0':
                text += '\0';
                advance();
                break;
            case '\\':
                text += '\\';
                advance();
                break;
            case '"':
                text += '"';
                advance();
                break;
            case '\'':
                text += '\'';
                advance();
                break;
            case 'x':
            case 'u':
            case 'U':
            {
                int maxDigits = cur == 'x' ? 2 : cur == 'u' ? 4 : 8;
                advance();
                if (!std::isxdigit(cur))
                    fail("hexadecimal number expected");
                unsigned long v = 0;
                for (int n = 0; n < maxDigits && std::isxdigit(cur); ++n)
                {
                    v = v * 16 + unsigned(std::isdigit(cur) ? cur - '0' : std::tolower(cur) - 'a' + 10);
                    advance();
                }
                if (maxDigits == 2 || v < 0x80)
                {
                    text += char(v);
                }
                else if (v < 0x800)
                {
                    text += char(0xC0 | (v >> 6));
                    text += char(0x80 | (v & 0x3F));
                }
                else if (v < 0x10000)
                {
                    text += char(0xE0 | (v >> 12));
                    text += char(0x80 | ((v >> 6) & 0x3F));
                    text += char(0x80 | (v & 0x3F));
                }
                else
                {
                    text += char(0xF0 | (v >> 18));
                    text += char(0x80 | ((v >> 12) & 0x3F));
                    text += char(0x80 | ((v >> 6) & 0x3F));
                    text += char(0x80 | (v & 0x3F));
                }
                break;
            }
            default:
                fail("unrecognised escaper char");
            }
            continue;
        }
        text += char(cur);
        advance();
    }
    if (delim == '\'')
    {
        if (text.empty())
            fail("empty constant");
        if (text.size() > 1)
            fail("constant too long");
        tok = Tok::Integer;
        intValue = SQInteger(static_cast<signed char>(text[0]));
        return;
    }
    tok = Tok::StringLit;
}

void Lexer::readNumber()
{
    text.clear();
    bool isFloat = false;
    if (cur == '0')
    {
        text += '0';
        advance();
        if (cur == 'x' || cur == 'X')
        {
            advance();
            if (!std::isxdigit(cur))
                fail("hexadecimal number expected");
            uint64_t v = 0;
            int digits = 0;
            while (std::isxdigit(cur))
            {
                v = v * 16 + unsigned(std::isdigit(cur) ? cur - '0' : std::tolower(cur) - 'a' + 10);
                if (++digits > 16)
                    fail("too many digits for an Hex number");
                advance();
            }
            tok = Tok::Integer;
            intValue = SQInteger(v);
            return;
        }
        if (std::isdigit(cur))
        {
            uint64_t v = 0;
            while (std::isdigit(cur))
            {
                if (cur > '7')
                    fail("invalid octal number");
                v = v * 8 + unsigned(cur - '0');
                advance();
            }
            tok = Tok::Integer;
            intValue = SQInteger(v);
            return;
        }
    }
    while (std::isdigit(cur))
    {
        text += char(cur);
        advance();
    }
    if (cur == '.')
    {
        isFloat = true;
        text += '.';
        advance();
        while (std::isdigit(cur))
        {
            text += char(cur);
            advance();
        }
    }
    if (cur == 'e' || cur == 'E')
    {
        isFloat = true;
        text += 'e';
        advance();
        if (cur == '+' || cur == '-')
        {
            text += char(cur);
            advance();
        }
        if (!std::isdigit(cur))
            fail("exponent expected");
        while (std::isdigit(cur))
        {
            text += char(cur);
            advance();
        }
    }
    if (std::isalpha(cur) || cur == '_' || cur == '.')
        fail("invalid numeric format");
    if (isFloat)
    {
        tok = Tok::Float;
        floatValue = SQFloat(std::strtod(text.c_str(), nullptr));
    }
    else
    {
        // decimal literals past 64 bits wrap like the arithmetic does
        uint64_t v = 0;
        for (char c : text)
            v = v * 10 + unsigned(c - '0');
        tok = Tok::Integer;
        intValue = SQInteger(v);
    }
}

} // namespace SquirrelEngine
