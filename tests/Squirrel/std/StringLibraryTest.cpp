#include "ScriptFixture.h"

namespace
{

struct ScriptCase
{
    const char* script;
    const char* expected;
};

class StringLibrary : public ScriptFixture
{
protected:
    void Check(const std::vector<ScriptCase>& cases)
    {
        for (const ScriptCase& c : cases)
        {
            EXPECT_EQ(Printed(c.script), c.expected) << c.script;
        }
    }
};

TEST_F(StringLibrary, FormatAndPrintf)
{
    Check({
        {"print(format(\"%s %d 0x%02X\\n\", \"this is a test :\", 123, 10));", "this is a test : 123 0x0A\n"},
        {"printf(\"%s %d 0x%02X\\n\", \"this is a test :\", 123, 10);", "this is a test : 123 0x0A\n"},
        {"print(format(\"%.3f|%5.1f|%g\", 3.14159, 2.26, 0.5));", "3.142|  2.3|0.5"},
        {"print(format(\"%d %f\", 2.9, 2));", "2 2.000000"},
        {"print(format(\"%c%c%%\", 72, 105));", "Hi%"},
        {"print(format(\"[%-4s][%4s]\", \"ab\", \"cd\"));", "[ab  ][  cd]"},
        {"print(format(\"%d\", 0x7fffffffffffffff));", "9223372036854775807"},
        {"print(format(\"no conversions\"));", "no conversions"},
        {"print(format(\"%s\", \"a\\0b\").len());", "3"},
        {"print(format(\"%d %d %x\", true, false, true));", "1 0 1"},
    });
    EXPECT_EQ(ErrorOf("format(\"%d\")"), "not enough parameters for the given format string");
    EXPECT_EQ(ErrorOf("format(\"%d\", \"x\")"), "integer expected for the specified format");
    EXPECT_EQ(ErrorOf("format(\"%f\", [])"), "float expected for the specified format");
    EXPECT_EQ(ErrorOf("format(\"%s\", 1)"), "string expected for the specified format");
    EXPECT_EQ(ErrorOf("format(\"%*d\", 1, 2)"), "invalid format");
    EXPECT_EQ(ErrorOf("printf(\"%s\")"), "not enough parameters for the given format string");
}

TEST_F(StringLibrary, StripSplitEscape)
{
    Check({
        {"print(\"[\" + strip(\" \\t a b \\n\") + \"][\" + lstrip(\"  a \") + \"][\" + rstrip(\"  a \") + "
         "\"]\");",
         "[a b][a ][  a]"},
        {"print(\"[\" + strip(\"   \") + \"][\" + strip(\"\") + \"]\");", "[][]"},
        {"local a = split(\"1.2-3;;4/5\", \".-/;\"); print(a.len() + \":\"); foreach (s in a) print(\"<\" + "
         "s + \">\");",
         "6:<1><2><3><><4><5>"},
        {"local a = split(\"1.2-3;;4/5\", \".-/;\", true); print(a.len());", "5"},
        {"local a = split(\",a,\", \",\"); print(a.len() + \" [\" + a[0] + \"][\" + a[1] + \"]\");",
         "2 [][a]"},
        {"print(split(\"\", \",\").len() + \" \" + split(\"\", \",\", true).len() + \" \" + split(\"abc\", "
         "\"x\")[0]);",
         "0 0 abc"},
        {"print(escape(\"a\\tb\\n\\\"q\\\" 'x' \\\\ \\a\\b\\v\\f\\r\"));",
         "a\\x09b\\x0a\\\"q\\\" \\'x\\' \\\\ \\x07\\x08\\x0b\\x0c\\x0d"},
        {"print(escape(\"\\x01z\\x7f\\xc3\\0\"));", "\\x01z\\x7f\\xc3\\0"},
        {"print(startswith(\"hello\", \"he\") + \" \" + startswith(\"hello\", \"lo\") + \" \" + "
         "startswith(\"he\", \"hello\")"
         " + \" \" + startswith(\"x\", \"\"));",
         "true false false true"},
        {"print(endswith(\"hello\", \"lo\") + \" \" + endswith(\"hello\", \"he\") + \" \" + endswith(\"lo\", "
         "\"hello\"));",
         "true false false"},
    });
    EXPECT_EQ(ErrorOf("split(\"a,b\", \"\")"), "empty separators string");
}

TEST_F(StringLibrary, SplitDropsOnlyTheLastEmptyField)
{
    // Fields joined with '|' so empty ones show.
    const char* join = "local s = \"\"; foreach (i, f in a) s += (i ? \"|\" : \"\") + \"<\" + f + \">\"; "
                       "print(a.len() + s);";
    Check({
        {(std::string("local a = split(\"a,b,\", \",\"); ") + join).c_str(), "2<a>|<b>"},
        {(std::string("local a = split(\"a,,\", \",\"); ") + join).c_str(), "2<a>|<>"},
        {(std::string("local a = split(\",\", \",\"); ") + join).c_str(), "1<>"},
        {(std::string("local a = split(\"\", \",\"); ") + join).c_str(), "0"},
        {(std::string("local a = split(\"a,b\", \",\"); ") + join).c_str(), "2<a>|<b>"},
        {(std::string("local a = split(\",,a\", \",\", true); ") + join).c_str(), "1<a>"},
    });
}

TEST_F(StringLibrary, EscapeWritesControlCharactersInHex)
{
    Check({
        {"print(escape(\"a\\nb\\tc\\rd\"));", "a\\x0ab\\x09c\\x0dd"},
        {"print(escape(\"\\\\ \\\" ' \\0\"));", "\\\\ \\\" \\' \\0"},
        {"print(escape(\"\\x1b[\\x7f\\xff~\"));", "\\x1b[\\x7f\\xff~"},
    });
}

TEST_F(StringLibrary, RegexpQuirks)
{
    Check({
        // A '?' after a quantifier is a character of its own, not a lazy marker.
        {"local r = regexp(\"a+?\"); print(r.match(\"aa?\") + \" \" + r.match(\"aa\") + \" \" + "
         "r.search(\"xaaa?\").end);",
         "true false 5"},
        {"local r = regexp(\"ba??\"); print(r.match(\"b?\") + \" \" + r.match(\"ba?\") + \" \" + "
         "r.match(\"ba\"));",
         "true true false"},
        {"local r = regexp(\"x*?\"); print(r.match(\"?\") + \" \" + r.match(\"xx\"));", "true false"},
        // Empty captures have no position; a group that did not take part reads -1.
        {"local c = regexp(\"a(x*)b\").capture(\"zzab\"); print(c[0].begin + \",\" + c[0].end + \" \" + "
         "c[1].begin + \",\" + c[1].end);",
         "2,4 0,0"},
        {"local c = regexp(\"(x)|(y*)z\").capture(\"az\"); print(c[1].begin + \",\" + c[1].end + \" \" + "
         "c[2].begin + \",\" + c[2].end);",
         "-1,-1 0,0"},
        {"print(typeof regexp(\"a\") + \" \" + type(regexp(\"a\")));", "regexp instance"},
        // \\b finds the boundary between a word character and any other.
        {"print(regexp(@\"\\bcat\\b\").search(\"a cat!\").begin + \" \" + regexp(@\"a\\bb\").match(\"ab\"));",
         "2 false"},
    });
    EXPECT_EQ(ErrorOf("regexp(\"[a\")"), "letter expected");
    EXPECT_EQ(ErrorOf("regexp(\"a)\")"), "unexpected character");
}

TEST_F(StringLibrary, RegexpClass)
{
    Check({
        {"local ex = regexp(\"[a-zA-Z]+\"); local s = \"123 Test;\"; local r = ex.search(s);"
         "print(s.slice(r.begin, r.end));",
         "Test"},
        {"local ex = regexp(@\"(\\d+) ([a-zA-Z]+)(\\p)\"); local s = \"stuff 123 Test;\"; local res = "
         "ex.capture(s);"
         "foreach (i, val in res) print(format(\"match number[%02d] %s\\n\", i, s.slice(val.begin, "
         "val.end)));",
         "match number[00] 123 Test;\nmatch number[01] 123\nmatch number[02] Test\nmatch number[03] ;\n"},
        {"local ex = regexp(\"o\"); local s = \"foo boo\"; local r = ex.search(s, 3); print(r.begin + \" \" "
         "+ r.end);",
         "5 6"},
        {"print(regexp(\"x\").search(\"abc\") + \" \" + regexp(\"x\").capture(\"abc\"));", "null null"},
        {"local ex = regexp(@\"\\d+\"); print(ex.match(\"123\") + \" \" + ex.match(\"123a\") + \" \" + "
         "ex.match(\"\"));",
         "true false false"},
        {"print(regexp(\"(a)(b(c))\").subexpcount() + \" \" + regexp(\"a\").subexpcount());", "4 1"},
        // A group that took no part in the match reports -1 for both ends.
        {"local r = regexp(\"(a)|(b)\").capture(\"b\"); print(r[1].begin + \" \" + r[1].end + \" \" + "
         "r[2].begin);",
         "-1 -1 0"},
        // '^' anchors at the start index.
        {"local ex = regexp(\"^b\"); print((ex.search(\"ab\") == null) + \" \" + ex.search(\"ab\", "
         "1).begin);",
         "true 1"},
        {"print(regexp(\"a\").search(\"aa\", 2) == null);", "true"},
    });
    EXPECT_EQ(ErrorOf("regexp(\"(ab\")"), "expected ')'");
    EXPECT_EQ(ErrorOf("regexp(\"[ab\")"), "letter expected");
    EXPECT_EQ(ErrorOf("regexp(\"a\").search(\"abc\", 4)"), "invalid param");
    EXPECT_EQ(ErrorOf("regexp(\"a\").search(\"abc\", -1)"), "invalid param");
}

TEST(StringLibraryNative, RexInterface)
{
    const SQChar* error = nullptr;
    EXPECT_EQ(sqstd_rex_compile("a{2", &error), nullptr);
    EXPECT_STREQ(error, "expected '}'");

    SQRex* rex = sqstd_rex_compile("(\\w+)@(\\w+)", &error);
    ASSERT_NE(rex, nullptr);
    EXPECT_EQ(sqstd_rex_getsubexpcount(rex), 3);
    const char* text = "mail: joe@host.";
    const SQChar* begin = nullptr;
    const SQChar* end = nullptr;
    ASSERT_TRUE(sqstd_rex_search(rex, text, &begin, &end));
    EXPECT_EQ(std::string(begin, end), "joe@host");
    SQRexMatch sub;
    ASSERT_TRUE(sqstd_rex_getsubexp(rex, 2, &sub));
    EXPECT_EQ(std::string(sub.begin, static_cast<size_t>(sub.len)), "host");
    EXPECT_FALSE(sqstd_rex_getsubexp(rex, 3, &sub));
    // The range end bounds the search.
    EXPECT_FALSE(sqstd_rex_searchrange(rex, text, text + 9, &begin, &end));
    EXPECT_TRUE(sqstd_rex_match(rex, "a@b"));
    EXPECT_FALSE(sqstd_rex_match(rex, "a@b c"));
    sqstd_rex_free(rex);
}

TEST_F(StringLibrary, FormatFromNativeCode)
{
    sq_pushstring(m_vm, "%s=%d", -1);
    sq_pushstring(m_vm, "n", -1);
    sq_pushinteger(m_vm, 7);
    SQInteger length = 0;
    SQChar* text = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_format(m_vm, 1, &length, &text)));
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "n=7");
    sq_pop(m_vm, 3);
}

} // namespace
