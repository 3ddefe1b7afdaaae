#include <Squirrel/std/Regex.h>

#include <gtest/gtest.h>

#include <string>

using SquirrelStd::Regex;

namespace
{

struct SearchCase
{
    const char* pattern;
    const char* subject;
    int begin; // -1: no match
    int end;
};

void PrintTo(const SearchCase& c, std::ostream* os)
{
    *os << "/" << c.pattern << "/ on \"" << c.subject << "\"";
}

class RegexSearch : public testing::TestWithParam<SearchCase>
{
};

TEST_P(RegexSearch, FindsLeftmostMatch)
{
    const SearchCase& c = GetParam();
    Regex rex;
    ASSERT_TRUE(rex.Compile(c.pattern)) << rex.Error();
    std::string subject = c.subject;
    bool found = rex.Search(subject.data(), subject.data() + subject.size());
    if (c.begin < 0)
    {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    Regex::Span whole = rex.Capture(0);
    EXPECT_EQ(whole.begin - subject.data(), c.begin);
    EXPECT_EQ(whole.end - subject.data(), c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, RegexSearch,
    testing::Values(
        SearchCase{"[a-zA-Z]+", "123 Test;", 4, 8}, SearchCase{"abc", "xxabcxx", 2, 5},
        SearchCase{"abc", "ababd", -1, 0}, SearchCase{"a.c", "a\nc", 0, 3}, SearchCase{"^ab", "xab", -1, 0},
        SearchCase{"^ab", "abx", 0, 2}, SearchCase{"b$", "abab", 3, 4}, SearchCase{"$", "abc", 3, 3},
        SearchCase{"", "abc", 0, 0}, SearchCase{"cat|dog", "hotdog cat", 3, 6},
        // Alternatives are tried in order, so the first that lets the rest match wins.
        SearchCase{"a|ab", "ab", 0, 1}, SearchCase{"(a|ab)c", "abc", 0, 3},
        // Greedy closures take as much as they can, then give back.
        SearchCase{"a*", "aaab", 0, 3}, SearchCase{"a*ab", "aaab", 0, 4}, SearchCase{"x*", "aaa", 0, 0},
        SearchCase{"a+", "bbaab", 2, 4}, SearchCase{"ab?c", "ac abc", 0, 2},
        SearchCase{"ab?c", "abbc", -1, 0}, SearchCase{"a{2}", "a aa aaa", 2, 4},
        SearchCase{"a{2,}", "a aaaa", 2, 6}, SearchCase{"a{1,2}", "aaa", 0, 2},
        SearchCase{"a{0}b", "ab", 1, 2}, SearchCase{"(ab){2}", "abaabab", 3, 7},
        SearchCase{"(?:ab)+", "xababx", 1, 5}, SearchCase{"a.*b", "axxbxxbz", 0, 7},
        // Classes and escapes.
        SearchCase{"[^0-9]+", "12ab3", 2, 4}, SearchCase{"[-a]+", "x-a-y", 1, 4},
        SearchCase{"[a-]+", "x-a-y", 1, 4}, SearchCase{"[\\d.]+", "v1.25!", 1, 5},
        SearchCase{"[\\]]", "a]b", 1, 2}, SearchCase{"\\d+", "abc 123", 4, 7},
        SearchCase{"\\D+", "12ab3", 2, 4}, SearchCase{"\\w+", "  a_1 ", 2, 5},
        SearchCase{"\\W", "ab c", 2, 3}, SearchCase{"\\s+", "a \t\nb", 1, 4},
        SearchCase{"\\S+", "  xy ", 2, 4}, SearchCase{"\\a+", "12Ab3", 2, 4},
        SearchCase{"\\A+", "ab12c", 2, 4}, SearchCase{"\\x+", "zz0fA9g", 2, 6},
        SearchCase{"\\X", "0fg", 2, 3}, SearchCase{"\\p+", "ab;,c", 2, 4}, SearchCase{"\\P", ";a", 1, 2},
        SearchCase{"\\c", "a\x01", 1, 2}, SearchCase{"\\C", "\x01z", 1, 2}, SearchCase{"\\l+", "ABcdE", 2, 4},
        SearchCase{"\\u+", "abCDe", 2, 4}, SearchCase{"\\t", "a\tb", 1, 2},
        SearchCase{"\\n\\r\\f", "x\n\r\f", 1, 4}, SearchCase{"\\.", "a.b", 1, 2},
        SearchCase{"a\\*", "aa*", 1, 3}, SearchCase{"\\bis\\b", "this is", 5, 7},
        SearchCase{"\\Bis", "is this", 5, 7},
        // Empty-matching bodies inside closures must terminate.
        SearchCase{"(a*)*b", "aaab", 0, 4}, SearchCase{"(a|)*c", "aac", 0, 3},
        SearchCase{"(^)*x", "yx", 1, 2}, SearchCase{"(a*)+$", "aaab", 4, 4}));

TEST(Regex, MatchRequiresWholeSubject)
{
    struct Case
    {
        const char* pattern;
        const char* subject;
        bool matches;
    } cases[] = {
        {"abc", "abc", true},      {"abc", "abcd", false},     {"b", "abc", false},
        {"a*", "", true},          {"a|ab", "ab", true},       {"(a|b)*c", "abbac", true},
        {"\\d{3}", "1234", false}, {"[a-c]+x?", "abcx", true}, {"a.*", "a\nb", true},
    };
    for (const Case& c : cases)
    {
        Regex rex;
        ASSERT_TRUE(rex.Compile(c.pattern)) << c.pattern;
        std::string subject = c.subject;
        EXPECT_EQ(rex.Match(subject.data(), subject.data() + subject.size()), c.matches)
            << c.pattern << " on " << c.subject;
    }
}

TEST(Regex, CapturesEachGroup)
{
    Regex rex;
    ASSERT_TRUE(rex.Compile("(\\d+) ([a-zA-Z]+)(\\p)"));
    EXPECT_EQ(rex.CaptureCount(), 4u);
    std::string subject = "stuff 123 Test;";
    ASSERT_TRUE(rex.Search(subject.data(), subject.data() + subject.size()));
    const char* expected[] = {"123 Test;", "123", "Test", ";"};
    for (size_t i = 0; i < 4; ++i)
    {
        Regex::Span span = rex.Capture(i);
        EXPECT_EQ(std::string(span.begin, span.end), expected[i]) << i;
    }
    EXPECT_EQ(rex.Capture(4).begin, nullptr);
}

TEST(Regex, UnmatchedAndRepeatedGroups)
{
    Regex rex;
    ASSERT_TRUE(rex.Compile("(a)|(b)"));
    std::string subject = "b";
    ASSERT_TRUE(rex.Search(subject.data(), subject.data() + 1));
    EXPECT_EQ(rex.Capture(1).begin, nullptr);
    EXPECT_EQ(rex.Capture(2).begin, subject.data());

    // A group inside a closure reports its last iteration; a failed attempt leaves no trace.
    ASSERT_TRUE(rex.Compile("(\\w)+!"));
    subject = "abc! ";
    ASSERT_TRUE(rex.Search(subject.data(), subject.data() + subject.size()));
    EXPECT_EQ(std::string(rex.Capture(1).begin, rex.Capture(1).end), "c");

    ASSERT_TRUE(rex.Compile("(?:x(y))?z"));
    EXPECT_EQ(rex.CaptureCount(), 2u);
    subject = "xz";
    ASSERT_TRUE(rex.Search(subject.data(), subject.data() + subject.size()));
    EXPECT_EQ(rex.Capture(0).begin, subject.data() + 1);
    EXPECT_EQ(rex.Capture(1).begin, nullptr);
}

TEST(Regex, AnchorsFollowTheSearchedRange)
{
    Regex rex;
    ASSERT_TRUE(rex.Compile("^\\w+$"));
    std::string subject = "ab cd";
    EXPECT_FALSE(rex.Search(subject.data(), subject.data() + subject.size()));
    EXPECT_TRUE(rex.Search(subject.data() + 3, subject.data() + subject.size()));
    EXPECT_TRUE(rex.Search(subject.data(), subject.data() + 2));
}

TEST(Regex, MalformedPatternsReportAnError)
{
    const char* patterns[] = {"(ab", "ab)",  "[ab",    "[]",  "[z-a]", "*a",      "a|+",
                              "a{",  "a{x}", "a{3,2}", "a{2", "\\",    "a{5000}", "((((((((((a{1000}){1000}"};
    for (const char* pattern : patterns)
    {
        Regex rex;
        EXPECT_FALSE(rex.Compile(pattern)) << pattern;
        ASSERT_NE(rex.Error(), nullptr) << pattern;
        std::string subject = "a";
        EXPECT_FALSE(rex.Search(subject.data(), subject.data() + 1));
    }
}

TEST(Regex, DeepNestingIsRefused)
{
    Regex rex;
    EXPECT_FALSE(rex.Compile(std::string(100000, '(')));
    EXPECT_FALSE(rex.Compile("a" + std::string(100000, '*')));
    EXPECT_FALSE(rex.Compile(std::string(201, '(') + "a" + std::string(201, ')')));
    EXPECT_STREQ(rex.Error(), "pattern nested too deeply");
    EXPECT_TRUE(rex.Compile(std::string(200, '(') + "a" + std::string(200, ')')));
    EXPECT_EQ(rex.CaptureCount(), 201u);
}

TEST(Regex, NestedClosuresStayLinear)
{
    // Classic exponential case for naive backtracking; must finish quickly and fail.
    Regex rex;
    ASSERT_TRUE(rex.Compile("(a*)*(b|c)*d"));
    std::string subject(5000, 'a');
    subject += "bcbcx";
    EXPECT_FALSE(rex.Search(subject.data(), subject.data() + subject.size()));
    EXPECT_FALSE(rex.Match(subject.data(), subject.data() + subject.size()));

    // Failing searches over long stretches of repeated characters: each start position must not
    // rescan or retry what the previous one already covered.
    struct
    {
        const char* pattern;
        char fill;
    } longRuns[] = {{"a*b", 'a'}, {"(\\w+)@(\\w+)", 'x'}, {"\\w*\\w*\\w*!", 'y'}, {"[a-z]{2,}\\d", 'q'}};
    std::string run(200000, ' ');
    for (const auto& c : longRuns)
    {
        ASSERT_TRUE(rex.Compile(c.pattern));
        run.assign(run.size(), c.fill);
        EXPECT_FALSE(rex.Search(run.data(), run.data() + run.size())) << c.pattern;
    }
}

} // namespace
