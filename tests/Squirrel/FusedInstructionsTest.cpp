// The compiler folds common shapes into single instructions: a comparison with a small integer
// constant followed by a branch, 'local OP constant', the function and receiver of a call by name,
// and a jump to a return. Each folded form must behave exactly like the unfolded one, which the
// tests get by reading the constant from a variable instead.
#include "ScriptHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Values met on the left of the folded operators, including ones that take the slow paths.
const char* kOperands = "class Num { v = 0; constructor(x) { v = x; } function _cmp(o) { return v <=> o; }"
                        " function _add(o) { return \"add\" + o; } function _sub(o) { return \"sub\" + o; }"
                        " function _mul(o) { return \"mul\" + o; } function _div(o) { return \"div\" + o; }"
                        " function _modulo(o) { return \"mod\" + o; } }"
                        " local operands = [7, -7, 0, 2, 2.5, -0.5, \"s\", null, true, 9223372036854775807,"
                        " -9223372036854775807 - 1, Num(3)];";

struct FoldCase
{
    const char* name;
    const char* expression; // uses 'v' for the operand and 'K' for the constant
    const char* constant;
};

class Folding : public ::testing::TestWithParam<FoldCase>
{
};

TEST_P(Folding, MatchesTheUnfoldedForm)
{
    const FoldCase& c = GetParam();
    std::string body = std::string(kOperands) +
                       " foreach (v in operands) { try { print(EXPR); } catch (e) { print(\"E:\" + e); } "
                       "print(\"|\"); }";
    std::string folded = replaceAll(replaceAll(body, "EXPR", c.expression), "K", c.constant);
    std::string unfolded = "local k = " + std::string(c.constant) + "; " +
                           replaceAll(replaceAll(body, "EXPR", c.expression), "K", "k");
    ScriptRun a = runScript(folded);
    ScriptRun b = runScript(unfolded);
    ASSERT_EQ(a.error, "") << folded;
    ASSERT_EQ(b.error, "") << unfolded;
    EXPECT_EQ(a.output, b.output) << folded;
}

std::string foldName(const ::testing::TestParamInfo<FoldCase>& info)
{
    return info.param.name;
}

// Branches on a comparison: both the jump and the fall-through are taken.
const FoldCase kCompareAndBranch[] = {
    {"LessThanSmall", "(v < K ? \"T\" : \"F\")", "2"},
    {"LessOrEqualZero", "(v <= K ? \"T\" : \"F\")", "0"},
    {"GreaterThanNegative", "(v > K ? \"T\" : \"F\")", "-7"},
    {"GreaterOrEqual", "(v >= K ? \"T\" : \"F\")", "7"},
    {"EqualsInteger", "(v == K ? \"T\" : \"F\")", "2"},
    {"NotEqualsZero", "(v != K ? \"T\" : \"F\")", "0"},
    {"SmallestFoldedConstant", "(v > K ? \"T\" : \"F\")", "-32768"},
    {"LargestFoldedConstant", "(v < K ? \"T\" : \"F\")", "32767"},
    {"ConstantTooLargeToFold", "(v < K ? \"T\" : \"F\")", "32768"},
    {"InsideIf", "function() { if (v <= K) return \"T\"; return \"F\"; }()", "2"},
    {"InsideWhile", "function() { local n = 0, x = v; while (x < K && n < 3) { n++; x = 10; } return n; }()",
     "5"},
};
INSTANTIATE_TEST_SUITE_P(CompareAndBranch, Folding, ::testing::ValuesIn(kCompareAndBranch), foldName);

const FoldCase kLocalArithmetic[] = {
    {"Add", "v + K", "1"},
    {"SubtractNegative", "v - K", "-5"},
    {"Multiply", "v * K", "4"},
    {"Divide", "v / K", "2"},
    {"DivideByMinusOne", "v / K", "-1"},
    {"DivideByZero", "v / K", "0"},
    {"Modulo", "v % K", "3"},
    {"ModuloNegative", "v % K", "-3"},
    {"ModuloByZero", "v % K", "0"},
    {"LargeConstant", "v * K", "2147483647"},
};
INSTANTIATE_TEST_SUITE_P(LocalArithmetic, Folding, ::testing::ValuesIn(kLocalArithmetic), foldName);

class FoldedScripts : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(FoldedScripts, PrintExpectedOutput)
{
    expectScriptPrints(GetParam());
}

const ScriptCase kCallsByName[] = {
    {"ThisBeforeRoot",
     "function who() { return \"root\"; } local t = { who = function() { return \"table\"; }, ask = "
     "function() { "
     "return who(); } }; print(t.ask() + \" \" + who())",
     "table root"},
    {"ReceiverIsThis",
     "local t = { n = 5, get = function() { return n; }, ask = function() { return get(); } }; "
     "print(t.ask())",
     "5"},
    {"MethodCallsSibling",
     "class C { v = 2; function twice() { return v * 2; } function run() { return twice() + 1; } } "
     "print(C().run())",
     "5"},
    {"GetMetamethodSuppliesTheFunction",
     "local t = {}; t.setdelegate({ _get = function(k) { return @() \"via \" + k; } }); local f = function() "
     "{ "
     "return hello(); }.bindenv(t); print(f())",
     "via hello"},
    {"MissingFunction", "function f() { return nope(1); } try { f(); } catch (e) { print(e); }",
     "the index 'nope' does not exist"},
    {"RecursionByName", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } print(fib(20))",
     "6765"},
};
INSTANTIATE_TEST_SUITE_P(CallsByName, FoldedScripts, ::testing::ValuesIn(kCallsByName), scriptCaseName);

const ScriptCase kReturnsAfterJumps[] = {
    {"TernaryReturn", "function f(x) { return x ? \"a\" : \"b\"; } print(f(1) + f(0))", "ab"},
    {"LambdaTernary", "local f = @(x) x > 1 ? x * 10 : -x; print(f(2) + \" \" + f(1))", "20 -1"},
    {"IfElseFallsToEnd",
     "function f(x) { local r = 0; if (x) r = 1; else r = 2; } function g(x) { if (x) return 1; else { x = "
     "3; } "
     "} print(f(1) + \" \" + g(0) + \" \" + g(1))",
     "null null 1"},
    {"ConstructorThroughJump",
     "class C { v = 0; constructor(x) { if (x) v = 1; else v = 2; } } print(C(true).v + C(false).v)", "3"},
    {"GeneratorThroughJump",
     "function g(x) { yield 1; if (x) yield 2; else yield 3; } local s = 0; foreach (v in g(false)) s += v; "
     "print(s)",
     "4"},
};
INSTANTIATE_TEST_SUITE_P(ReturnsAfterJumps, FoldedScripts, ::testing::ValuesIn(kReturnsAfterJumps),
                         scriptCaseName);

} // namespace
