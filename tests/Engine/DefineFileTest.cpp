/*
 * Tests the reader for enum headers. CDefineHandlers::Process passes a stream to the parser, which
 * defines each enumerator as a named integer, and the parser takes its tokens from CLexer. The
 * fixture sends the context's log to memory so that the single error line of a failed parse can be
 * compared, and it captures and drops stdout during processing. A table of parse cases checks the
 * defined values and the reported line and message. Further tests cover scope across files,
 * ordering with native definitions, signedness, cut messages, type sizes, and the lexer's tokens,
 * floats, errors and keyword names.
 */
#include <Engine/CDefineHandlers.h>
#include <Engine/CLexer.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CSourceCodeParser.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace Zenthic3D;

namespace
{
using tValues = std::vector<std::pair<std::string, int64_t>>;

// Flattens the definitions into name/value pairs in list order. GetValue is used, so each
// definition's signedness decides how its stored bits read.
tValues Values(const CDefineHandlers& defines)
{
    tValues values;
    for (const IntDefine& define : defines.GetDefines())
        values.emplace_back(define.m_Name, define.GetValue());
    return values;
}

// Parses headers with a context whose log goes to memory, so the error lines can be read back.
class DefineFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.GetLog().SetTimestampFormat("T");
        m_Context.GetLog().Open(m_pLog.Get());
    }

    // Returns the log lines written while processing.
    std::string Process(const std::string& text, bool& result, const char* name = "Enums.h")
    {
        // The stream gets the text and its size, with no terminating zero relied on.
        Strong<CMemoryStream> stream(new CMemoryStream(text.data(), text.size()));
        // The length is recorded first so that only the log lines written by this call are
        // returned.
        size_t before = m_pLog->GetLength();
        // The parser also prints errors to stdout, as the message-cut test shows, so that output
        // is captured here and then discarded.
        testing::internal::CaptureStdout();
        result = m_Defines.Process(stream.Get(), name);
        testing::internal::GetCapturedStdout();
        return std::string(reinterpret_cast<const char*>(m_pLog->GetData()) + before,
                           m_pLog->GetLength() - before);
    }

    Strong<CUnlimitedStream> m_pLog{new CUnlimitedStream};
    Context m_Context;
    CDefineHandlers m_Defines;
};

// One table row. values lists the expected definitions in order, including those defined before an
// error stops the parse.
struct tParseCase
{
    const char* what;
    const char* text;
    tValues values;
    const char* error; // "<line>: <message>", or null when the header is well formed
};

// Lets gtest name a failing parameter by its description instead of dumping the struct bytes.
void PrintTo(const tParseCase& test, std::ostream* out)
{
    *out << test.what;
}

// Well-formed headers come first, then grammar errors, then lexer errors. An enumerator is defined
// only once a comma follows it, and implicit values count on from the previous one. Values are
// kept to 32 signed bits, so 0xFFFFFFFF reads -1 and the next one is 0. Likewise 4294967298, which
// is 2^32 + 2, becomes 2.
const tParseCase PARSE_CASES[] = {
    {"hex values with a fixed underlying type",
     "enum eFlags : uint32_t\n{\n    A = 0x0001,\n    B = 0x0002,\n};\n",
     {{"A", 1}, {"B", 2}},
     nullptr},
    {"implicit values count on from the last one",
     "enum E { A, B, C = 10, D, };",
     {{"A", 0}, {"B", 1}, {"C", 10}, {"D", 11}},
     nullptr},
    {"a value may name an earlier enumerator",
     "enum E { X = 5, Y = X, Z, };",
     {{"X", 5}, {"Y", 5}, {"Z", 6}},
     nullptr},
    {"earlier enumerators of other enumerations in the file",
     "enum P { X = 4, };\nenum Q { Y = X, };",
     {{"X", 4}, {"Y", 4}},
     nullptr},
    {"modifiers before the type", "enum E : unsigned int { A = 3, };", {{"A", 3}}, nullptr},
    {"several modifiers and SDL type names", "enum E : signed unsigned Sint16 { A, };", {{"A", 0}}, nullptr},
    {"last enumerator without a comma is not defined", "enum E { A, B };", {{"A", 0}}, nullptr},
    {"preprocessor lines and comments are skipped",
     "#pragma once\n// enumerations of the game\n/* several\n   lines */\n#include <stdint.h>\n"
     "enum E // trailing\n{ A = 7, /* inner */ };\n",
     {{"A", 7}},
     nullptr},
    {"forward declarations and empty bodies",
     "enum A;\nenum B {};\nenum C : int {};\nenum D { X, };",
     {{"X", 0}},
     nullptr},
    {"octal values", "enum E { A = 010, B = 0, C, };", {{"A", 8}, {"B", 0}, {"C", 1}}, nullptr},
    {"all bits set is a signed constant and the counter wraps",
     "enum E { A = 0xFFFFFFFF, B, };",
     {{"A", -1}, {"B", 0}},
     nullptr},
    {"decimal values are cut to 32 bits", "enum E { A = 4294967298, };", {{"A", 2}}, nullptr},
    {"empty text", "", {}, nullptr},

    {"underlying type not registered", "enum E\n: DWORD\n{ A, };", {}, "2: unexpected identifier 'DWORD'"},
    {"modifier without a type", "enum E : unsigned { A, };", {}, "1: got '{' expected 'identifier'"},
    {"missing comma before the brace keeps what came before",
     "enum E\n{\n    A = 5\n};",
     {{"A", 5}},
     "4: got '}' expected ','"},
    {"leading minus", "enum E { A = -1, };", {}, "1: unexpected '-'"},
    {"value names no earlier enumerator", "enum E { A = Q, };", {}, "1: unexpected identifier 'Q'"},
    {"enumerator used before it is defined", "enum E { A = B, B, };", {}, "1: unexpected identifier 'B'"},
    {"float value", "enum E { A = 1.5, };", {}, "1: unexpected 'float'"},
    {"string value", "enum E { A = \"x\", };", {}, "1: unexpected 'string'"},
    {"text outside an enumeration", "int x;", {}, "1: unexpected identifier 'int'"},
    {"keyword outside an enumeration", "const int x;", {}, "1: unexpected 'TK_CONST'"},
    {"enumeration without a name", "enum { A, };", {}, "1: got '{' expected 'identifier'"},
    {"punctuation after the name", "enum E = { A, };", {}, "1: unexpected '='"},
    {"missing semicolon after the body",
     "enum E { A, }\nenum F { B, };",
     {{"A", 0}},
     "2: got 'TK_ENUM' expected ';'"},
    {"keyword as enumerator",
     "enum E { A, default, };",
     {{"A", 0}},
     "1: got 'TK_DEFAULT' expected 'identifier'"},
    {"enumerator followed by another", "enum E { A B, };", {}, "1: unexpected identifier 'B'"},
    {"end of text inside a body",
     "enum E {\n A,\n",
     {{"A", 0}},
     "3: got 'end of file' expected 'identifier'"},

    {"unterminated comment",
     "enum E { A, };\n/* open\nstill open",
     {{"A", 0}},
     "3: missing \"*/\" in comment"},
    {"too many hex digits",
     "enum E { A = 0x12345678, B = 0x123456789, };",
     {{"A", 0x12345678}},
     "1: too many digits for an Hex number"},
    {"invalid octal", "enum E {\n A = 07,\n B = 08, };", {{"A", 7}}, "3: invalid octal number"},
    {"control character", "enum E { A, \x01 };", {{"A", 0}}, "1: unexpected character(control)"},
};

class DefineFileCases : public DefineFile, public ::testing::WithParamInterface<tParseCase>
{
};
} // namespace

TEST_P(DefineFileCases, DefinesEnumeratorsAndReportsTheFirstError)
{
    const tParseCase& test = GetParam();
    bool result = false;
    std::string log = Process(test.text, result);
    // Values are compared even for failing cases, because definitions made before the error stay
    // in the list.
    EXPECT_EQ(Values(m_Defines), test.values);
    // Every enumerator read from a header is stored as signed.
    for (const IntDefine& define : m_Defines.GetDefines())
        EXPECT_FALSE(define.m_bUnsigned) << define.m_Name;
    if (!test.error)
    {
        EXPECT_TRUE(result);
        EXPECT_EQ(log, "");
        return;
    }
    EXPECT_FALSE(result);
    // Splits "<line>: <message>" at the first colon and rebuilds the logged form. For example "2:
    // unexpected identifier 'DWORD'" becomes "<T> [ERROR]   Enums.h(2): unexpected identifier
    // 'DWORD'\r\n", where the message keeps its leading space.
    std::string error = test.error;
    size_t colon = error.find(':');
    std::string expected =
        "<T> [ERROR]   Enums.h(" + error.substr(0, colon) + "):" + error.substr(colon + 1) + "\r\n";
    EXPECT_EQ(log, expected);
}

INSTANTIATE_TEST_SUITE_P(DefineHeaders, DefineFileCases, ::testing::ValuesIn(PARSE_CASES));

// Enumerators of First.h cannot be referenced while parsing Second.h, yet X stays in the shared
// list after the second file fails.
TEST_F(DefineFile, EnumeratorsOfAnEarlierFileCannotBeReferenced)
{
    bool result = false;
    Process("enum P { X = 4, };", result, "First.h");
    ASSERT_TRUE(result);
    std::string log = Process("enum Q { Y = X, };", result, "Second.h");
    EXPECT_FALSE(result);
    EXPECT_EQ(log, "<T> [ERROR]   Second.h(1): unexpected identifier 'X'\r\n");
    EXPECT_EQ(Values(m_Defines), (tValues{{"X", 4}}));
}

// Native Define calls and parsed enumerators share one list in call order. A repeated name such as
// NATIVE is appended again rather than replaced, and the parsed NATIVE counts from 0 rather than
// from the native value 3.
TEST_F(DefineFile, ProcessAppendsAfterNativeDefinitionsInOrder)
{
    m_Defines.Define("NATIVE", 3);
    bool result = false;
    Process("enum E { NATIVE, OTHER, };", result);
    // The unsigned argument marks this definition unsigned, so GetValue reads 4294967295 rather
    // than -1.
    m_Defines.Define("LAST", 0xFFFFFFFFu);
    EXPECT_TRUE(result);
    EXPECT_EQ(Values(m_Defines), (tValues{{"NATIVE", 3}, {"NATIVE", 0}, {"OTHER", 1}, {"LAST", 4294967295}}));
    m_Defines.Clear();
    EXPECT_TRUE(m_Defines.GetDefines().empty());
}

// The same all-ones bits read as 4294967295 or -1 depending on which Define overload stored them,
// while GetUnsigned returns the raw bits either way.
TEST(DefineHandlers, SignednessDecidesHowAllBitsSetRead)
{
    CDefineHandlers defines;
    defines.Define("U", 4294967295u);
    defines.Define("S", -1);
    defines.Define("MIN", INT32_MIN);
    const std::vector<IntDefine>& list = defines.GetDefines();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].m_bUnsigned);
    EXPECT_EQ(list[0].GetValue(), 4294967295);
    EXPECT_EQ(list[0].GetUnsigned(), 4294967295u);
    EXPECT_FALSE(list[1].m_bUnsigned);
    EXPECT_EQ(list[1].GetValue(), -1);
    EXPECT_EQ(list[1].GetUnsigned(), 4294967295u);
    EXPECT_EQ(list[2].GetSigned(), INT32_MIN);
    EXPECT_EQ(list[2].GetValue(), INT32_MIN);
}

// A 1000-character type name makes the error message longer than the limit. GetError holds only
// its first 511 characters, and the same cut text follows "Enums.h(1): " in the parser's stdout
// output.
TEST(DefineParser, MessagesAreCutTo512Bytes)
{
    std::string type(1000, 't');
    std::string text = "enum E : " + type + " { A, };";
    Strong<CMemoryStream> stream(new CMemoryStream(text.data(), text.size()));
    CDefineHandlers defines;
    CSourceCodeParser parser(&defines);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(parser.Assemble(stream.Get(), "Enums.h"));
    std::string console = testing::internal::GetCapturedStdout();
    std::string message = parser.GetError();
    EXPECT_EQ(message.size(), 511u);
    EXPECT_EQ(message, ("unexpected identifier '" + type).substr(0, 511));
    EXPECT_NE(console.find("Enums.h(1): " + message), std::string::npos);
}

// Type names map to byte sizes, signedness modifiers to 0 and unregistered names to -1.
TEST(DefineParser, TypeSizes)
{
    CDefineHandlers defines;
    CSourceCodeParser parser(&defines);
    const std::pair<const char*, int> cases[] = {
        {"signed", 0},   {"unsigned", 0}, {"char", 1},     {"Uint8", 1},   {"short", 2},
        {"int16_t", 2},  {"int", 4},      {"uint32_t", 4}, {"Sint32", 4},  {"long", 8},
        {"uint64_t", 8}, {"Uint64", 8},   {"DWORD", -1},   {"size_t", -1}, {"uint32", -1},
    };
    for (const auto& test : cases)
        EXPECT_EQ(parser.GetTypeSize(test.first), test.second) << test.first;
}

namespace
{
// Snapshot of one lexed token. text and integer are filled only for the kinds that carry them, and
// other tokens keep "" and 0 so whole tokens can be compared.
struct tToken
{
    int32_t token;
    int32_t line;
    std::string text; // identifier or string contents
    uint64_t integer;
};

// Lexes until end of input or the first error. The error text goes to the caller, and a second Lex
// call must return TK_ERROR again.
std::vector<tToken> LexAll(const std::string& text, std::string& error)
{
    CLexer lexer;
    lexer.Open(text.data(), text.size());
    std::vector<tToken> tokens;
    for (;;)
    {
        int32_t token = lexer.Lex();
        if (token == CLexer::TK_EOF)
            break;
        if (token == CLexer::TK_ERROR)
        {
            error = lexer.GetError();
            EXPECT_EQ(lexer.Lex(), CLexer::TK_ERROR) << "an error is final";
            break;
        }
        // GetLine is read after Lex, so it gives the line of the token just returned.
        tToken entry{token, lexer.GetLine(), "", 0};
        if (token == CLexer::TK_IDENTIFIER || token == CLexer::TK_STRING_LITERAL)
            entry.text = lexer.GetString();
        if (token == CLexer::TK_INTEGER)
            entry.integer = lexer.GetInteger();
        tokens.push_back(entry);
    }
    return tokens;
}

// Lets EXPECT_EQ compare token vectors, and PrintTo below prints a readable entry when they
// differ.
bool operator==(const tToken& a, const tToken& b)
{
    return a.token == b.token && a.line == b.line && a.text == b.text && a.integer == b.integer;
}

void PrintTo(const tToken& token, std::ostream* out)
{
    *out << "{" << token.token << " line " << token.line << " '" << token.text << "' " << token.integer
         << "}";
}
} // namespace

// "end" is a keyword but "endx" is an identifier. Floats record no integer, and the "#" line is
// skipped. A block comment and a CRLF ending still advance the line count, "/" outside a comment
// is its own token, and the lone 0xC3 byte comes back as a token code.
TEST(DefineLexer, TokensAndLines)
{
    std::string error;
    std::vector<tToken> tokens = LexAll("enum _x1 endx end __LINE__\n"
                                        "  0 42 0x1f 0XABCDEF12 017 3.5 1e3 2.5E-2\n"
                                        "'a\\t\\\\\\'' \"q\\\"\\x41\\x7e!\"\r\n"
                                        "{}#ignored ; \n"
                                        "/* a\n b */ a/b // c\n"
                                        "\xC3",
                                        error);
    // Single characters use their own value as the token code, as '{', '/' and 0xC3 show.
    const int32_t I = CLexer::TK_IDENTIFIER, N = CLexer::TK_INTEGER, F = CLexer::TK_FLOAT;
    const std::vector<tToken> expected = {
        {CLexer::TK_ENUM, 1, "", 0},
        {I, 1, "_x1", 0},
        {I, 1, "endx", 0},
        {CLexer::TK_END, 1, "", 0},
        {CLexer::TK___LINE__, 1, "", 0},
        {N, 2, "", 0},
        {N, 2, "", 42},
        {N, 2, "", 0x1F},
        {N, 2, "", 0xABCDEF12},
        {N, 2, "", 017},
        {F, 2, "", 0},
        {F, 2, "", 0},
        {F, 2, "", 0},
        {CLexer::TK_STRING_LITERAL, 3, "a\t\\'", 0},
        {CLexer::TK_STRING_LITERAL, 3, "q\"A~!", 0},
        {'{', 4, "", 0},
        {'}', 4, "", 0},
        {I, 6, "a", 0},
        {'/', 6, "", 0},
        {I, 6, "b", 0},
        {0xC3, 7, "", 0},
    };
    EXPECT_EQ(error, "");
    EXPECT_EQ(tokens, expected);
}

TEST(DefineLexer, FloatValues)
{
    const std::pair<const char*, double> cases[] = {
        {"3.5", 3.5}, {"1e3", 1000.0}, {"2.5E-2", 0.025}, {"7.", 7.0}};
    for (const auto& test : cases)
    {
        CLexer lexer;
        lexer.Open(test.first, strlen(test.first));
        EXPECT_EQ(lexer.Lex(), CLexer::TK_FLOAT) << test.first;
        EXPECT_DOUBLE_EQ(lexer.GetFloat(), test.second) << test.first;
        EXPECT_EQ(lexer.Lex(), CLexer::TK_EOF) << test.first;
    }
}

TEST(DefineLexer, Errors)
{
    // A leading zero makes a number octal, so the 9 in "0129" is rejected. An exponent needs
    // digits after its optional sign. A string fails if it is unterminated, crosses a line break,
    // or holds an unknown escape or \x without hex digits.
    const std::pair<const char*, const char*> cases[] = {
        {"/* open", "missing \"*/\" in comment"},
        {"0x123456789", "too many digits for an Hex number"},
        {"0129", "invalid octal number"},
        {"1e", "exponent expected"},
        {"2.0e+x", "exponent expected"},
        {"\"open", "error parsing the string"},
        {"'line\nbreak'", "error parsing the string"},
        {"\"\\q\"", "error parsing the string"},
        {"\"\\x\"", "error parsing the string"},
        {"\"\\", "error parsing the string"},
        {"\x7F", "unexpected character(control)"},
    };
    for (const auto& test : cases)
    {
        std::string error;
        LexAll(test.first, error);
        EXPECT_EQ(error, test.second) << test.first;
    }
}

TEST(DefineLexer, NulBytesAreCharactersNotTheEnd)
{
    std::string error;
    // Because Open takes a length, the NUL inside the buffer is lexed as a control character
    // rather than as end of input, and the "a" before it is still returned.
    std::vector<tToken> tokens = LexAll(std::string("a\0b", 3), error);
    EXPECT_EQ(error, "unexpected character(control)");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].text, "a");
}

TEST(DefineLexer, TokenNames)
{
    // Codes 258 to 261 are the value token kinds. Keywords are named after their enumerators, and
    // plain characters and TK_LAST have no name.
    EXPECT_STREQ(CLexer::GetTokenName(258), "identifier");
    EXPECT_STREQ(CLexer::GetTokenName(259), "string");
    EXPECT_STREQ(CLexer::GetTokenName(260), "integer");
    EXPECT_STREQ(CLexer::GetTokenName(261), "float");
    EXPECT_STREQ(CLexer::GetTokenName(CLexer::TK_ENUM), "TK_ENUM");
    EXPECT_STREQ(CLexer::GetTokenName(CLexer::TK___FILE__), "TK___FILE__");
    EXPECT_STREQ(CLexer::GetTokenName(CLexer::TK_END), "TK_END");
    EXPECT_EQ(CLexer::GetTokenName('{'), nullptr);
    EXPECT_EQ(CLexer::GetTokenName(CLexer::TK_LAST), nullptr);

    // Every keyword lexes to the token carrying its own name.
    for (int32_t token = CLexer::TK_FLOAT + 1; token < CLexer::TK_LAST; ++token)
    {
        // Keyword tokens lie strictly between TK_FLOAT and TK_LAST. Each name without its TK_
        // prefix, lowercased except __LINE__ and __FILE__, must lex back to the same token.
        std::string name = CLexer::GetTokenName(token);
        ASSERT_EQ(name.compare(0, 3, "TK_"), 0);
        std::string keyword = name.substr(3);
        if (keyword != "__LINE__" && keyword != "__FILE__")
            for (char& c : keyword)
                c = static_cast<char>(tolower(c));
        CLexer lexer;
        lexer.Open(keyword.data(), keyword.size());
        EXPECT_EQ(lexer.Lex(), token) << keyword;
    }
}
