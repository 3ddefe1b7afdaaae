#include <Squirrel/std/StringFormatter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

using SquirrelStd::StringFormatter;

namespace
{

using Value = std::variant<int64_t, float, std::string>;

// Mirrors the engine's conversions: numbers convert to each other, strings stay strings.
class ValueList : public StringFormatter::Arguments
{
public:
    explicit ValueList(std::vector<Value> values) : m_values(std::move(values)) {}
    size_t Count() const override { return m_values.size(); }
    bool Integer(size_t i, int64_t& value) const override
    {
        if (auto* n = std::get_if<int64_t>(&m_values[i]))
        {
            value = *n;
            return true;
        }
        if (auto* f = std::get_if<float>(&m_values[i]))
        {
            value = static_cast<int64_t>(*f);
            return true;
        }
        return false;
    }
    bool Float(size_t i, double& value) const override
    {
        if (auto* n = std::get_if<int64_t>(&m_values[i]))
        {
            value = static_cast<double>(static_cast<float>(*n));
            return true;
        }
        if (auto* f = std::get_if<float>(&m_values[i]))
        {
            value = *f;
            return true;
        }
        return false;
    }
    bool String(size_t i, const char*& text, size_t& length) const override
    {
        if (auto* s = std::get_if<std::string>(&m_values[i]))
        {
            text = s->data();
            length = s->size();
            return true;
        }
        return false;
    }

private:
    std::vector<Value> m_values;
};

std::string Format(const std::string& format, std::vector<Value> values, const char** error = nullptr)
{
    ValueList args(std::move(values));
    std::string out;
    const char* failure = StringFormatter::Format(format.data(), format.size(), args, out);
    if (error)
    {
        *error = failure;
    }
    else
    {
        EXPECT_EQ(failure, nullptr) << format << ": " << failure;
    }
    return out;
}

TEST(StringFormatter, Conversions)
{
    struct Case
    {
        const char* format;
        std::vector<Value> values;
        const char* expected;
    } cases[] = {
        {"%s %d 0x%02X\n",
         {std::string("this is a test :"), int64_t(123), int64_t(10)},
         "this is a test : 123 0x0A\n"},
        {"plain text", {}, "plain text"},
        {"100%%", {}, "100%"},
        {"%d|%i", {int64_t(-42), int64_t(7)}, "-42|7"},
        {"%d", {int64_t(9223372036854775807LL)}, "9223372036854775807"},
        {"%d", {int64_t(-9223372036854775807LL - 1)}, "-9223372036854775808"},
        {"%x %X %o", {int64_t(255), int64_t(255), int64_t(8)}, "ff FF 10"},
        {"%x", {int64_t(-1)}, "ffffffffffffffff"},
        {"%u", {int64_t(-1)}, "18446744073709551615"},
        {"%5d|%-5d|%05d|%+d", {int64_t(42), int64_t(42), int64_t(42), int64_t(42)}, "   42|42   |00042|+42"},
        {"%#x", {int64_t(26)}, "0x1a"},
        {"%c%c", {int64_t('o'), int64_t('k')}, "ok"},
        {"%f", {0.1f}, "0.100000"},
        {"%.10f", {0.1f}, "0.1000000015"},
        {"%.2f", {3.14159f}, "3.14"},
        {"%8.3f|", {-2.5f}, "  -2.500|"},
        {"%e", {1234.5f}, "1.234500e+03"},
        {"%E", {0.00012f}, "1.200000E-04"},
        {"%g %g", {100000.0f, 1e20f}, "100000 1e+20"},
        {"%G", {1e-10f}, "1E-10"},
        {"%f", {int64_t(3)}, "3.000000"},
        {"%d", {7.9f}, "7"},
        {"%s", {std::string("")}, ""},
        {"[%6s][%-6s]", {std::string("ab"), std::string("ab")}, "[    ab][ab    ]"},
        {"[%.2s][%5.1s]", {std::string("abc"), std::string("xyz")}, "[ab][    x]"},
        {"%s and more", {std::string("one"), std::string("unused")}, "one and more"},
        {"%f", {1e30f}, "1000000015047466219876688855040.000000"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Format(c.format, c.values), c.expected) << c.format;
    }
}

TEST(StringFormatter, KeepsEmbeddedNulBytes)
{
    std::string text("a\0b", 3);
    EXPECT_EQ(Format("<%s>", {text}), std::string("<a\0b>", 5));
    EXPECT_EQ(Format(std::string("x\0%d", 4), {int64_t(5)}), std::string("x\0"
                                                                         "5",
                                                                         3));
}

TEST(StringFormatter, Errors)
{
    struct Case
    {
        const char* format;
        std::vector<Value> values;
        const char* error;
    } cases[] = {
        {"%d", {}, "not enough parameters for the given format string"},
        {"%d %d", {int64_t(1)}, "not enough parameters for the given format string"},
        {"%d", {std::string("x")}, "integer expected for the specified format"},
        {"%c", {std::string("x")}, "integer expected for the specified format"},
        {"%f", {std::string("x")}, "float expected for the specified format"},
        {"%s", {int64_t(1)}, "string expected for the specified format"},
        {"%s", {1.5f}, "string expected for the specified format"},
        {"%*d", {int64_t(1), int64_t(2)}, "invalid format"},
        {"%ld", {int64_t(1)}, "invalid format"},
        {"%q", {int64_t(1)}, "invalid format"},
        {"abc%", {int64_t(1)}, "invalid format"},
        {"%5.", {int64_t(1)}, "invalid format"},
        {"%123d", {int64_t(1)}, "width format too long"},
        {"%.123f", {1.0f}, "precision format too long"},
        {"%-+ #0-d", {int64_t(1)}, "format too long"},
    };
    for (const Case& c : cases)
    {
        const char* error = nullptr;
        Format(c.format, c.values, &error);
        ASSERT_NE(error, nullptr) << c.format;
        EXPECT_STREQ(error, c.error) << c.format;
    }
}

} // namespace
