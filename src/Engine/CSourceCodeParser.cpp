#include <Engine/CSourceCodeParser.h>

#include <Engine/CDefineHandlers.h>
#include <Engine/Context.h>

#include <cstdarg>
#include <cstdio>

namespace Zenthic3D
{
namespace
{
struct tTypeName
{
    const char* name;
    int size;
};

const tTypeName TYPE_NAMES[] = {
    {"signed", 0},  {"unsigned", 0}, {"char", 1},     {"int8_t", 1},   {"uint8_t", 1}, {"Sint8", 1},
    {"Uint8", 1},   {"short", 2},    {"int16_t", 2},  {"uint16_t", 2}, {"Sint16", 2},  {"Uint16", 2},
    {"int", 4},     {"int32_t", 4},  {"uint32_t", 4}, {"Sint32", 4},   {"Uint32", 4},  {"long", 8},
    {"int64_t", 8}, {"uint64_t", 8}, {"Sint64", 8},   {"Uint64", 8},
};
} // namespace

CSourceCodeParser::CSourceCodeParser(CDefineHandlers* defines) : m_pDefines(defines)
{
    for (const tTypeName& type : TYPE_NAMES)
        m_Types.emplace(type.name, type.size);
    m_szError[0] = '\0';
}

int CSourceCodeParser::GetTypeSize(const std::string& name) const
{
    auto type = m_Types.find(name);
    return type == m_Types.end() ? -1 : type->second;
}

bool CSourceCodeParser::Assemble(Stream* stream, const char* name)
{
    m_Lexer.Open(stream);
    m_Values.clear();
    m_szError[0] = '\0';
    if (ParseFile())
        return true;
    GLogMessage(LOG_ERROR, "%s(%d): %s", name ? name : "", m_Lexer.GetLine(), m_szError);
    return false;
}

bool CSourceCodeParser::ParseFile()
{
    if (!Next())
        return false;
    while (m_Token != CLexer::TK_EOF)
    {
        if (m_Token != CLexer::TK_ENUM)
            return Unexpected();
        if (!Next())
            return false;
        if (m_Token != CLexer::TK_IDENTIFIER)
            return Expected(CLexer::TK_IDENTIFIER);
        if (!Next())
            return false;
        if (m_Token == ';')
        {
            if (!Next())
                return false;
            continue;
        }
        if (m_Token == ':')
        {
            if (!ParseUnderlyingType())
                return false;
            if (m_Token != '{')
                return Expected('{');
        }
        else if (m_Token != '{')
            return Unexpected();
        if (!ParseBody() || !Next())
            return false;
        if (m_Token != ';')
            return Expected(';');
        if (!Next())
            return false;
    }
    return true;
}

// Any number of signed/unsigned followed by a registered type; leaves the token after the type.
bool CSourceCodeParser::ParseUnderlyingType()
{
    for (;;)
    {
        if (!Next())
            return false;
        if (m_Token != CLexer::TK_IDENTIFIER)
            return Expected(CLexer::TK_IDENTIFIER);
        int size = GetTypeSize(m_Lexer.GetString());
        if (size < 0)
            return Unexpected();
        if (size > 0)
            return Next();
    }
}

// Called on the opening brace; returns on the closing one.
bool CSourceCodeParser::ParseBody()
{
    uint32_t counter = 0;
    if (!Next())
        return false;
    while (m_Token != '}')
    {
        if (m_Token != CLexer::TK_IDENTIFIER)
            return Expected(CLexer::TK_IDENTIFIER);
        std::string name = m_Lexer.GetString();
        if (!Next())
            return false;
        // The headers end every enumerator with a comma, so one without is taken as not meant.
        if (m_Token == '}')
            return true;
        if (m_Token == ',')
            DefineEnumerator(name, counter++);
        else if (m_Token == '=')
        {
            if (!Next())
                return false;
            uint32_t value;
            if (m_Token == CLexer::TK_INTEGER)
                value = static_cast<uint32_t>(m_Lexer.GetInteger());
            else if (m_Token == CLexer::TK_IDENTIFIER && m_Values.count(m_Lexer.GetString()))
                value = m_Values[m_Lexer.GetString()];
            else
                return Unexpected();
            DefineEnumerator(name, value);
            counter = value + 1;
            if (!Next())
                return false;
            if (m_Token != ',')
                return Expected(',');
        }
        else
            return Unexpected();
        if (!Next())
            return false;
    }
    return true;
}

void CSourceCodeParser::DefineEnumerator(const std::string& name, uint32_t value)
{
    m_Values[name] = value;
    m_pDefines->Define(name.c_str(), static_cast<int32_t>(value));
}

bool CSourceCodeParser::Next()
{
    m_Token = m_Lexer.Lex();
    if (m_Token != CLexer::TK_ERROR)
        return true;
    return Fail("%s", m_Lexer.GetError());
}

bool CSourceCodeParser::Fail(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(m_szError, sizeof(m_szError), format, arguments);
    va_end(arguments);
    return false;
}

bool CSourceCodeParser::Unexpected()
{
    if (m_Token == CLexer::TK_IDENTIFIER)
        return Fail("unexpected identifier '%s'", m_Lexer.GetString().c_str());
    return Fail("unexpected '%s'", Describe(m_Token).c_str());
}

bool CSourceCodeParser::Expected(int32_t token)
{
    return Fail("got '%s' expected '%s'", Describe(m_Token).c_str(), Describe(token).c_str());
}

std::string CSourceCodeParser::Describe(int32_t token)
{
    if (const char* name = CLexer::GetTokenName(token))
        return name;
    if (token == CLexer::TK_EOF)
        return "end of file";
    return std::string(1, static_cast<char>(token));
}
} // namespace Zenthic3D
