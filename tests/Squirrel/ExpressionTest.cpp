// Operators, conversions to text and arithmetic errors.
#include "ScriptHarness.h"

#include <gtest/gtest.h>

namespace
{

class Expressions : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(Expressions, PrintsExpectedOutput)
{
    expectScriptPrints(GetParam());
}

const ScriptCase kExpressionCases[] = {
    {"IntegerArithmetic", "print(1 + 2 * 3 - 4 / 2 + 7 % 3)", "6"},
    {"FloatFormatting", "print(1.5 * 2); print(\" \"); print(0.1); print(\" \"); print(1e20)", "3 0.1 1e+20"},
    {"MixedPromotesToFloat", "print(typeof (1 + 1.0)); print(3 / 2); print(3 / 2.0)", "float11.5"},
    {"StringConcatenation", "print(\"a\" + 1 + 2.5 + null + true)", "a12.5nulltrue"},
    {"BitwiseAndShifts",
     "print((0xF0 | 0x0F) & 0x3C); print(\" \"); print(-1 >>> 60); print(\" \"); print(1 << 40)",
     "60 15 1099511627776"},
    {"ComparisonAndThreeWay", "print(1 < 2); print(2 <=> 1); print(\"a\" <=> \"b\"); print(1 == 1.0)",
     "true1-1true"},
    {"LogicalOperatorsKeepOperands", "print(null || 5); print(0 && 3); print(!null)", "50true"},
    {"Ternary", "local x = 5; print(x > 3 ? \"big\" : \"small\")", "big"},
    {"CompoundAssignment", "local a = 10; a += 5; a -= 3; a *= 2; a /= 4; a %= 4; print(a)", "2"},
    {"IncrementForms", "local a = 1; print(a++); print(a); print(++a); print(a--); print(--a)", "12331"},
    {"CommaOperator", "local k; local a = (k = 1, k + 2); print(a)", "3"},
    {"Int64Wraps", "print(9223372036854775807 + 1)", "-9223372036854775808"},
    {"CharLiteral", "print('a'); print('\\n')", "9710"},
    {"HexAndOctal", "print(0xFF); print(\" \"); print(0753)", "255 491"},
    {"StringEscapes", "print(\"a\\tb\\x41\\u00e9\\\\\\\"\")", "a\tbA\xC3\xA9\\\""},
    {"VerbatimStrings", "print(@\"C:\\dir\\n \"\"q\"\"\nline2\")", "C:\\dir\\n \"q\"\nline2"},
    {"CommentsOfAllKinds", "/* block\n comment */ print(1) // line\n# hash\nprint(2)", "12"},
    {"FloatLiteralForms", "print(1.5e3); print(\" \"); print(2.e-1); print(\" \"); print(1.0)", "1500 0.2 1"},
    {"MinimumIntegerLiteral", "print(-9223372036854775807 - 1)", "-9223372036854775808"},
};

INSTANTIATE_TEST_SUITE_P(Language, Expressions, ::testing::ValuesIn(kExpressionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase
{
    const char* name;
    const char* source;
    const char* error;
};

class RuntimeErrors : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(RuntimeErrors, RaisesTheKnownMessage)
{
    ScriptRun r = runScript(GetParam().source);
    EXPECT_TRUE(r.compiled);
    EXPECT_EQ(r.error, GetParam().error);
}

const ErrorCase kErrorCases[] = {
    {"DivisionByZero", "local a = 1 / 0", "division by zero"},
    {"ModuloByZero", "local a = 1 % 0", "modulo by zero"},
    {"ArithOnNull", "local a = null + 1", "arith op + on between 'null' and 'integer'"},
    {"BitwiseOnFloat", "local a = 1.5 | 1", "bitwise op between 'float' and 'integer'"},
    {"MissingIndex", "local t = {}; local a = t.x", "the index 'x' does not exist"},
    {"MissingGlobal", "print(nothing)", "the index 'nothing' does not exist"},
    {"CallNull", "local f; f()", "attempt to call 'null'"},
    {"NegateString", "local s = -\"a\"", "attempt to negate a string"},
    {"CompareMismatch", "local b = {} < 1", "comparison between 'table' and '1'"},
    {"ThrowValue", "throw \"custom\"", "custom"},
};

INSTANTIATE_TEST_SUITE_P(Language, RuntimeErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
