// Details the language reference leaves loose and existing scripts depend on: number literals and
// enums, string and array members, delegates, class members, closures and threads, the texts of
// runtime errors, and statement syntax. Each area is a table of scripts with what they print.
#include "ScriptHarness.h"

#include <gtest/gtest.h>

namespace
{

class Details : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(Details, PrintExpectedOutput)
{
    expectScriptPrints(GetParam());
}

// Runs each statement of a list in its own try and prints what it raised, one line each.
#define ERRORS_OF(list)                                                                                      \
    "foreach (f in [" list "]) try { f(); print(\"no error\\n\"); } catch (e) { print(e + \"\\n\"); }"

const ScriptCase kNumbers[] = {
    {"EnumCounterOnlyCountsImplicitMembers",
     "enum Color { Red, Green = 10, Blue, Named = \"n\", Cyan } print(Color.Red + \" \" + Color.Green + \" "
     "\" + "
     "Color.Blue + \" \" + Color.Cyan)",
     "0 10 1 2"},
    {"DecimalLiteralsWrapModulo2To64",
     "print(18446744073709551617 + \" \" + 18446744073709551615 + \" \" + 36893488147419103234 + \" \" + "
     "9223372036854775808)",
     "1 -1 2 -9223372036854775808"},
};
INSTANTIATE_TEST_SUITE_P(Numbers, Details, ::testing::ValuesIn(kNumbers), scriptCaseName);

const ScriptCase kStrings[] = {
    {"NegativeIndexCountsFromTheEnd",
     "local s = \"abc\"; print(s[-1].tochar() + s[-2].tochar() + s[-3].tochar()); try { s[-4]; } catch (e) { "
     "print(\" \" + e); }",
     "cba the index '-4' does not exist"},
    {"SliceArgumentsAreOptional",
     "local s = \"abcdef\"; print(s.slice() + \" \" + s.slice(-2) + \" \" + s.slice(1, -1) + \" [\" + "
     "s.slice(6) "
     "+ \"]\")",
     "abcdef ef bcde []"},
    {"SliceReportsReversedBoundsFirst",
     ERRORS_OF("@() \"abcd\".slice(3, 1), @() \"abcd\".slice(9, 1), @() \"abcd\".slice(-1, -2), @() "
               "\"abcd\".slice(1, 9), @() \"abcd\".slice(-9)"),
     "wrong indexes\nwrong indexes\nwrong indexes\nslice out of range\nslice out of range\n"},
    {"CaseConversionOfARange",
     "local s = \"abcdef\"; print(s.toupper(1, 3) + \" \" + s.toupper(4) + \" \" + s.toupper(-1) + \" \" + "
     "s.toupper() + \" \" + \"ABCDEF\".tolower(2, -1))",
     "aBCdef abcdEF abcdeF ABCDEF ABcdeF"},
    {"CaseConversionRangeErrors", ERRORS_OF("@() \"abc\".toupper(2, 1), @() \"abc\".tolower(0, 4)"),
     "wrong indexes\nslice out of range\n"},
};
INSTANTIATE_TEST_SUITE_P(Strings, Details, ::testing::ValuesIn(kStrings), scriptCaseName);

const ScriptCase kArrays[] = {
    {"SortWithBoolComparator",
     "local a = [3, 1, 2, 5, 4]; a.sort(@(x, y) x > y); local d = [3, 1, 2]; d.sort(@(x, y) x < y);"
     " foreach (v in a) print(v); print(\" \"); foreach (v in d) print(v)",
     "12345 321"},
    {"SortPutsNullFirst",
     "local a = [3, null, 1.5, \"x\" == \"y\" ? 0 : -2, null]; a.sort(); foreach (v in a) print(v + \" \")",
     "null null -2 1.5 3 "},
    {"SortOfIncompatibleValuesStillFails", ERRORS_OF("@() [1, \"a\"].sort()"),
     "comparison between 'a' and '1'\n"},
    {"RemoveOutOfRange", ERRORS_OF("@() [1].remove(1), @() [1].remove(-1), @() [].remove(0)"),
     "idx out of range\nidx out of range\nidx out of range\n"},
    {"ArraySliceLikeStrings",
     "local a = [1, 2, 3, 4]; print(a.slice().len() + \" \" + a.slice(-2)[0]); " ERRORS_OF(
         "@() a.slice(3, 1), @() a.slice(9, 1), @() a.slice(0, 9)"),
     "4 3wrong indexes\nwrong indexes\nslice out of range\n"},
};
INSTANTIATE_TEST_SUITE_P(Arrays, Details, ::testing::ValuesIn(kArrays), scriptCaseName);

const ScriptCase kDelegates[] = {
    {"InIgnoresDelegates",
     "local t = {own = 1}; t.setdelegate({x = 1}); print((\"x\" in t) + \" \" + (\"own\" in t) + \" \" + "
     "t.x)",
     "false true 1"},
    {"DeleteGoesToDelslotWhenThereIsOne",
     "local t = {a = 1}; t.setdelegate({_delslot = function(k) { return \"gone \" + k; }}); print(delete t.a "
     "+ "
     "\" \" + delete t.b + \" \" + (\"a\" in t) + \" \" + t.rawdelete(\"a\") + \" \" + (\"a\" in t))",
     "gone a gone b true 1 false"},
    {"AssignmentWritesTheDelegateSlot",
     "local d = {x = 1, _set = function(k, v) { ::print(\"_set \" + k + \" \"); }}; local t = {}; "
     "t.setdelegate(d); t.x = 5; t.y = 6; print(d.x + \" \" + t.rawin(\"x\") + \" \" + t.rawin(\"y\"))",
     "_set y 5 false false"},
    {"AssignmentThroughThisWritesTheDelegateSlot",
     "local d = {n = 0}; local t = {f = function() { n = 3; }}; t.setdelegate(d); n <- 9; t.f(); print(d.n + "
     "\" \" + ::n)",
     "3 9"},
    {"RawgetMiss", "class C {} " ERRORS_OF("@() {}.rawget(\"q\"), @() C.rawget(\"q\"), @() C().rawget(1)"),
     "the index doesn't exist\nthe index doesn't exist\nthe index doesn't exist\n"},
    {"TableMapReturnsAnArray",
     "local t = {a = 1, b = 2, c = 3}; local r = t.map(@(k, v) v * 10); local s = 0; foreach (x in r) s += x;"
     " print(typeof r + \" \" + r.len() + \" \" + s + \" \" + {k = 1}.map(@(k, v) k + v)[0])",
     "array 3 60 k1"},
};
INSTANTIATE_TEST_SUITE_P(TablesAndDelegates, Details, ::testing::ValuesIn(kDelegates), scriptCaseName);

const ScriptCase kClasses[] = {
    {"PlainAssignmentToAClassFails",
     "class C { x = 1; static s = 2; function f() {} } " ERRORS_OF(
         "@() C.x = 5, @() C.s = 5, @() C.f = 5, @() C.nope = 5") " C(); " ERRORS_OF("@() C.x = 5"),
     "trying to set 'class'\ntrying to set 'class'\ntrying to set 'class'\ntrying to set 'class'\n"
     "trying to set 'class'\n"},
    {"NewSlotReplacesOnlyBeforeTheFirstInstance",
     "class C { x = 1; } C.x <- 2; C.y <- 3; local c = C(); print(c.x + c.y + \" \"); " ERRORS_OF(
         "@() C.x <- 4, @() C.z <- 4"),
     "5 trying to modify a class that has already been instantiated\n"
     "trying to modify a class that has already been instantiated\n"},
    {"StaticsAndMethodsCannotBeSetThroughAnInstance",
     "class C { v = 0; static s = 1; function m() {} } local c = C(); c.v = 7; print(c.v + \" "
     "\"); " ERRORS_OF("@() c.s = 2, @() c.m = 2") " print(C.s)",
     "7 the index 's' does not exist\nthe index 'm' does not exist\n1"},
    {"StaticsAreSharedByInstances",
     "class C { static shared = []; } local a = C(), b = C(); a.shared.append(1); print(b.shared.len() + "
     "C.shared.len())",
     "2"},
};
INSTANTIATE_TEST_SUITE_P(Classes, Details, ::testing::ValuesIn(kClasses), scriptCaseName);

const ScriptCase kClosuresAndThreads[] = {
    {"ForeachClosuresShareTheLoopVariables",
     "local fs = []; foreach (i, v in [\"a\", \"b\", \"c\"]) fs.append(@() i + v); print(fs[0]() + fs[1]() + "
     "fs[2]())",
     "2c2c2c"},
    {"BodyLocalsAreFreshEachIteration",
     "local fs = []; foreach (v in [1, 2, 3]) { local w = v * 10; fs.append(@() w); } print(fs[0]() + \" \" "
     "+ "
     "fs[2]())",
     "10 30"},
    {"ForeachClosureSeesValueAfterTheLoop",
     "local f; foreach (v in [1, 2]) { if (f == null) f = @() v; } print(f())", "2"},
    {"SuspendWithoutValueHandsOverThis",
     "local o = { run = function() { return suspend(); } }; local t = newthread(function() { return o.run(); "
     "});"
     " print((t.call() == o) + \" \"); local u = newthread(function() { suspend(); });"
     " print(u.call() == getroottable())",
     "true true"},
    {"GetinfosListsVarargs", "function f(a, ...) {} foreach (n in f.getinfos().parameters) print(n + \" \")",
     "this a vargv ... "},
    {"TooFewArgumentsCountEverything",
     "function f(a, b, c = 1) {} function g(a, ...) {} " ERRORS_OF("@() f(), @() f(1), @() g()"),
     "wrong number of parameters (1 passed, 4 required)\nwrong number of parameters (2 passed, 4 required)\n"
     "wrong number of parameters (1 passed, at least 2 required)\n"},
};
INSTANTIATE_TEST_SUITE_P(ClosuresAndThreads, Details, ::testing::ValuesIn(kClosuresAndThreads),
                         scriptCaseName);

const ScriptCase kErrors[] = {
    {"ComparisonsNameNumbersAndStrings",
     ERRORS_OF("@() 1 < \"a\", @() 1.5 >= \"b\", @() \"x\" <=> 2, @() {} < 1, @() null > [], @() 2 <= null"),
     "comparison between '1' and 'a'\ncomparison between '1.5' and 'b'\ncomparison between 'x' and '2'\n"
     "comparison between 'table' and '1'\ncomparison between 'null' and 'array'\n"
     "comparison between '2' and 'null'\n"},
    {"TypeMasksCallFunctionsFunction", ERRORS_OF("@() [1].sort(5), @() {}.filter(\"x\")"),
     "parameter 1 has an invalid type 'integer' ; expected: 'function|function'\n"
     "parameter 1 has an invalid type 'string' ; expected: 'function|function'\n"},
    {"MissingIndexes",
     "local n = null, a = [1], t = {}; " ERRORS_OF(
         "@() n[0], @() n.x, @() a[\"x\"], @() a.nope, @() a[5], @() t[null], @() t[1.5], @() (5)[1]"),
     "the index '0' does not exist\nthe index 'x' does not exist\nindexing array with string\n"
     "indexing array with string\nthe index '5' does not exist\nthe index 'null' does not exist\n"
     "the index '1.5' does not exist\nthe index '1' does not exist\n"},
    {"CloningScalarsFails",
     "local n = null; " ERRORS_OF("@() clone \"s\", @() clone 1, @() clone 1.5, @() clone true, @() clone n"),
     "cloning a string\ncloning a integer\ncloning a float\ncloning a bool\ncloning a null\n"},
    {"CloningContainersStillWorks",
     "local a = [1]; local b = clone a; b.append(2); local t = {x = 1}; local u = clone t; u.x = 2; "
     "print(a.len() "
     "+ \" \" + t.x)",
     "1 1"},
    {"WeakRefToAWeakRef",
     "local o = {}; local w = o.weakref(); local ww = w.weakref(); print(typeof ww.ref() + \" \" + (ww.ref() "
     "== w) "
     "+ \" \" + (ww.ref().ref() == o) + \" \" + (w.weakref() == ww)); w = null; print(\" \" + ww.ref())",
     "weakref true true true null"},
};
INSTANTIATE_TEST_SUITE_P(Errors, Details, ::testing::ValuesIn(kErrors), scriptCaseName);

const ScriptCase kSyntax[] = {
    {"DoWhileWithoutSeparator", "local i = 0; do i += 2 while (i < 5)\nprint(i)", "6"},
    {"DoWhileNestedBody", "local i = 0, n = 0; do if (i % 2) n++ while (++i < 6)\nprint(n)", "3"},
    {"DoWhileBlockStillNeedsNothing", "local i = 0; do { i++ } while (i < 3); print(i)", "3"},
};
INSTANTIATE_TEST_SUITE_P(Syntax, Details, ::testing::ValuesIn(kSyntax), scriptCaseName);

} // namespace
