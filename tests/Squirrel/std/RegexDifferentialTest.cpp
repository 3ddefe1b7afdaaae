// Random patterns in the syntax this engine shares with ECMAScript regular expressions, checked
// against std::regex, which also takes the leftmost match and tries alternatives and greedy
// repetitions in the same order.
#include <Squirrel/std/Regex.h>

#include <gtest/gtest.h>

#include <random>
// GCC reports false maybe-uninitialized warnings inside libstdc++'s <regex> in sanitizer builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>

using SquirrelStd::Regex;

namespace
{

class PatternGenerator
{
public:
    explicit PatternGenerator(uint32_t seed) : m_random(seed) {}

    std::string Pattern() { return Alternation(3); }

    std::string Subject()
    {
        std::string s;
        int length = Pick(0, 16);
        for (int i = 0; i < length; ++i)
        {
            s.push_back("abc"[Pick(0, 2)]);
        }
        return s;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string Alternation(int depth)
    {
        std::string s = Sequence(depth);
        while (Pick(0, 4) == 0)
        {
            s += "|" + Sequence(depth);
        }
        return s;
    }

    std::string Sequence(int depth)
    {
        std::string s;
        int count = Pick(1, 3);
        for (int i = 0; i < count; ++i)
        {
            s += Repeat(depth);
        }
        return s;
    }

    std::string Repeat(int depth)
    {
        std::string atom = Atom(depth);
        // ECMAScript rejects quantified assertions.
        if (atom == "^" || atom == "$" || atom == "\\b" || atom == "\\B")
        {
            return atom;
        }
        // std::regex backtracks exponentially through nested unbounded repetition, so groups only
        // take bounded counts.
        bool group = atom[0] == '(';
        switch (Pick(group ? 2 : 0, 9))
        {
        case 0:
            return atom + "*";
        case 1:
            return atom + "+";
        case 2:
            return atom + "?";
        case 3:
            return atom + "{" + std::to_string(Pick(0, 2)) + "}";
        case 4:
            return group ? atom : atom + "{" + std::to_string(Pick(0, 2)) + ",}";
        case 5:
        {
            int low = Pick(0, 2);
            return atom + "{" + std::to_string(low) + "," + std::to_string(low + Pick(0, 2)) + "}";
        }
        default:
            return atom;
        }
    }

    std::string Atom(int depth)
    {
        switch (Pick(depth > 0 ? 0 : 2, 12))
        {
        case 0:
            return "(" + Alternation(depth - 1) + ")";
        case 1:
            return "(?:" + Alternation(depth - 1) + ")";
        case 2:
            return ".";
        case 3:
            return Pick(0, 1) ? "[ab]" : "[^a]";
        case 4:
            return Pick(0, 1) ? "^" : "$";
        case 5:
            return Pick(0, 1) ? "\\b" : "\\B";
        default:
            return std::string(1, "abc"[Pick(0, 2)]);
        }
    }

    std::mt19937 m_random;
};

TEST(RegexDifferential, AgreesWithStdRegexOnSharedSyntax)
{
    PatternGenerator generator(20261212);
    for (int p = 0; p < 1500; ++p)
    {
        std::string pattern = generator.Pattern();
        Regex ours;
        ASSERT_TRUE(ours.Compile(pattern)) << pattern << ": " << ours.Error();
        SCOPED_TRACE(pattern);
        std::regex theirs(pattern, std::regex::ECMAScript);
        for (int s = 0; s < 8; ++s)
        {
            std::string subject = generator.Subject();
            const char* begin = subject.data();
            const char* end = begin + subject.size();

            std::cmatch expected;
            bool found = std::regex_search(begin, end, expected, theirs);
            ASSERT_EQ(ours.Search(begin, end), found)
                << "/" << pattern << "/ searching \"" << subject << "\"";
            if (found)
            {
                Regex::Span whole = ours.Capture(0);
                EXPECT_EQ(whole.begin - begin, expected.position(0))
                    << "/" << pattern << "/ on \"" << subject << "\"";
                EXPECT_EQ(whole.end - whole.begin, expected.length(0))
                    << "/" << pattern << "/ on \"" << subject << "\"";
            }
            EXPECT_EQ(ours.Match(begin, end), std::regex_match(begin, end, theirs))
                << "/" << pattern << "/ matching \"" << subject << "\"";
        }
    }
}

} // namespace
