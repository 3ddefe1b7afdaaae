// Statements, functions, classes, metamethods, generators, threads and weak references, each
// area a table of scripts with the exact text they must print.
#include "ScriptHarness.h"

#include <gtest/gtest.h>

namespace
{

class Scripts : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(Scripts, PrintExpectedOutput)
{
    expectScriptPrints(GetParam());
}

const ScriptCase kStatements[] = {
    {"IfElseChain", "local x = 3; if (x < 2) print(\"a\"); else if (x < 4) print(\"b\"); else print(\"c\");",
     "b"},
    {"WhileAndDoWhile", "local i = 0; while (i < 3) i++; do { i += 10; } while (i < 25); print(i)", "33"},
    {"ForWithBreakContinue",
     "local s = 0; for (local i = 0; i < 10; i++) { if (i == 2) continue; if (i == 6) break; s += i; } "
     "print(s)",
     "13"},
    {"ForeachArrayTableString",
     "foreach (i, v in [5, 6]) print(i + \":\" + v + \" \"); foreach (v in {a = 1}) print(v); foreach (c in "
     "\"hi\") print(c);",
     "0:5 1:6 1104105"},
    {"SwitchFallThroughAndDefault",
     "foreach (v in [1, 2, 9]) switch (v) { case 1: print(\"one\"); case 2: print(\"two\"); break; default: "
     "print(\"other\"); }",
     "onetwotwoother"},
    {"CaseEndsAStatement", "switch (2) { case 1: print(\"a\") case 2: print(\"b\") default: print(\"c\") }",
     "bc"},
    {"SwitchOnStrings", "switch (\"b\") { case \"a\": print(1); break; case \"b\": print(2); break; }", "2"},
    {"NestedLoopsBreakInner",
     "for (local i = 0; i < 2; i++) { foreach (j in [1, 2, 3]) { if (j == 2) break; print(i + \"\" + j + \" "
     "\"); } }",
     "01 11 "},
    {"TryCatchNested",
     "try { try { throw \"in\"; } catch (e) { print(e); throw e + \"2\"; } } catch (e2) { print(e2); }",
     "inin2"},
    {"TryInsideLoopWithBreak",
     "for (local i = 0; i < 5; i++) { try { if (i == 2) break; print(i); } catch (e) {} } try { throw 1 } "
     "catch (e) { print(\"ok\") }",
     "01ok"},
    {"ErrorCaughtAcrossCalls",
     "function f() { local t = {}; return t.nope; } try { f(); } catch (e) { print(e); }",
     "the index 'nope' does not exist"},
    {"ThrowNonString", "try { throw {code = 7}; } catch (e) { print(e.code); }", "7"},
    {"EnumsAndConstants", "enum E { A, B = 10, C } const K = \"k\"; print(E.A + \" \" + E.C + \" \" + K)",
     "0 1 k"},
    {"LocalScopesShadow", "local a = 1; { local a = 2; print(a); } print(a)", "21"},
    {"LineAndFileKeywords", "print(__LINE__); print(__FILE__)", "1test.nut"},
    {"DeleteSlotReturnsValue", "local t = {a = 1}; print(delete t.a); print(\"a\" in t)", "1false"},
    {"InOperator", "local t = {x = 1}; print(\"x\" in t); print(1 in [5, 6]); print(3 in [5, 6])",
     "truetruefalse"},
    {"AssignmentPrefersThisThenRoot",
     "g <- 1; local t = { g = 5, function set() { g = 7; h = 8; } }; h <- 0; t.set(); print(t.g + \" \" + "
     "::g + \" \" + ::h)",
     "7 1 8"},
    {"FunctionsKeepTheirCreationRoot",
     "local f = function() { return marker; }; marker <- \"old\"; local old = getroottable(); setroottable({ "
     "marker = \"new\" });"
     " local g = compilestring(\"return marker\"); local r = f() + g.call({}); setroottable(old); print(r)",
     "oldnew"},
    {"RootTableAccess", "x <- 5; function f() { local x = 1; return ::x; } print(f())", "5"},
};
INSTANTIATE_TEST_SUITE_P(Statements, Scripts, ::testing::ValuesIn(kStatements), scriptCaseName);

const ScriptCase kFunctions[] = {
    {"DefaultParameters",
     "function f(a, b = 2, c = \"x\") { return a + b + c; } print(f(1)); print(f(1, 5, \"y\"))", "3x6y"},
    {"VarArgs",
     "function f(a, ...) { local s = a; foreach (v in vargv) s += v; return s + vargv.len(); } print(f(1, 2, "
     "3))",
     "8"},
    {"ClosuresShareOuter",
     "function mk() { local n = 0; return [function() { n++; return n; }, function() { return n; }]; } local "
     "p = mk(); p[0](); p[0](); print(p[1]())",
     "2"},
    {"NestedOuters",
     "function a() { local x = 1; return function() { return function() { return x + 1; }; }; } "
     "print(a()()())",
     "2"},
    {"LambdaSyntax", "local sq = @(x) x * x; print(sq(7))", "49"},
    {"RecursionThroughLocalFunction",
     "local function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } print(fact(10))", "3628800"},
    {"CallWithThis",
     "local t = {v = 4, f = function() { return this.v; }}; print(t.f()); print(t.f.call({v = 9}))", "49"},
    {"AcallAndPcall",
     "function f(a, b) { return a - b; } print(f.acall([null, 9, 4])); print(f.pcall(null, 1, 1))", "50"},
    {"BindEnv", "local o = {n = \"bound\"}; local f = (function() { return n; }).bindenv(o); print(f())",
     "bound"},
    {"GetInfos",
     "function foo(a, b = 1) {} local i = foo.getinfos(); print(i.name + i.parameters.len() + "
     "i.defparams[0])",
     "foo31"},
    {"WrongParameterCounts",
     "function f(a, b) {} function g(a, b = 1) {} foreach (c in [@() f(1), @() f(1, 2, 3), @() g()]) try { "
     "c(); } catch (e) { print(e + \"\\n\"); }",
     "wrong number of parameters (2 passed, 3 required)\nwrong number of parameters (4 passed, 3 required)\n"
     "wrong number of parameters (1 passed, 3 required)\n"},
    {"TailCallsDoNotGrowTheStack",
     "function down(n) { if (n == 0) return \"bottom\"; return down(n - 1); } print(down(300000))", "bottom"},
    {"RecursionThroughNativeCallsIsCatchable",
     "class C { function _add(o) { return this + o; } } try { C() + 1; } catch (e) { print(e); }"
     " function r() { return r.call(this); } try { r(); } catch (e) { print(\" \" + e); }",
     "Native stack overflow Native stack overflow"},
    {"DeepRecursionIsCatchable",
     "function r(n) { return 1 + r(n + 1); } try { r(0); } catch (e) { print(e); }", "stack overflow"},
    {"Compilestring", "local f = compilestring(\"return 6 * 7\"); print(f())", "42"},
    {"PostCallInitializer",
     "class V { x = 0; y = 0; } class E { pos = null; } local e = E() { pos = V() { x = 1, y = 2 } }; "
     "print(e.pos.x + e.pos.y)",
     "3"},
    {"EnvironmentBindingSyntax",
     "local env = { v = \"env\" }; function f[env](a) { return v + a; } local g = function[env]() { return "
     "v; }; print(f(1) + g())",
     "env1env"},
    {"Rawcall", "function t(a, b) { return this.k + a + b; } print(rawcall(t, {k = 1}, 2, 3))", "6"},
    {"TypeIgnoresTypeofMetamethod",
     "class C { function _typeof() { return \"c\"; } } print(typeof C() + type(C()))", "cinstance"},
};
INSTANTIATE_TEST_SUITE_P(Functions, Scripts, ::testing::ValuesIn(kFunctions), scriptCaseName);

const ScriptCase kClasses[] = {
    {"ConstructorAndFields",
     "class P { x = 1; y = null; constructor(a) { y = a; } function sum() { return x + y; } } "
     "print(P(5).sum())",
     "6"},
    {"FieldsArePerInstance", "class P { v = 0; } local a = P(), b = P(); a.v = 3; print(a.v + \" \" + b.v)",
     "3 0"},
    {"StaticMembersAreShared", "class P { static n = 1; } P.n <- 5; local a = P(), b = P(); print(a.n + b.n)",
     "10"},
    {"InheritanceAndBase",
     "class A { function who() { return \"A\"; } } class B extends A { function who() { return \"B\" + "
     "base.who(); } } print(B().who())",
     "BA"},
    {"BaseConstructor",
     "class A { x = 0; constructor(v) { x = v; } } class B extends A { constructor() { base.constructor(7); "
     "} } print(B().x)",
     "7"},
    {"InstanceOfChain",
     "class A {} class B extends A {} local b = B(); print(b instanceof A); print(b instanceof B); print(A() "
     "instanceof B)",
     "truetruefalse"},
    {"ClassAttributes",
     "class A </ tag = \"cls\" /> { </ kind = 3 /> v = 1; } print(A.getattributes(null).tag + "
     "A.getattributes(\"v\").kind)",
     "cls3"},
    {"LockedAfterInstance", "class A {} local a = A(); try { A.x <- 1; } catch (e) { print(e); }",
     "trying to modify a class that has already been instantiated"},
    {"InstancesRefuseNewSlot", "class A {} try { A().q <- 1; } catch (e) { print(e); }",
     "class instances do not support the new slot operator"},
    {"UnknownMemberSet", "class A {} try { A().q = 1; } catch (e) { print(e); }",
     "the index 'q' does not exist"},
    {"GetClassAndRawin", "class A { v = 1; } local a = A(); print(a.getclass() == A); print(a.rawin(\"v\"))",
     "truetrue"},
    {"ForeachOverInstance", "class A { a = 1; } foreach (k, v in A()) print(k + v)", "a1"},
    {"CloneInstanceSkipsConstructor",
     "class A { v = 0; constructor() { print(\"ctor \"); } } local a = A(); a.v = 4; local b = clone a; "
     "print(b.v)",
     "ctor 4"},
    {"ToStringOfObjects", "print(typeof ({}).tostring())", "string"},
    {"MethodsCanBeAddedAfterInstantiation",
     "class A { v = 1; } local a = A(); function A::twice() { return v * 2; } A.more <- @() 3; "
     "print(a.twice() + a.more())",
     "5"},
    {"DottedClassAndFunctionNames",
     "ns <- { inner = {} }; class ns.inner.K { function f() { return 1; } } function ns::inner::K::g() { "
     "return 2; }"
     " local k = ns.inner.K(); print(k.f() + k.g())",
     "3"},
};
INSTANTIATE_TEST_SUITE_P(Classes, Scripts, ::testing::ValuesIn(kClasses), scriptCaseName);

const ScriptCase kMetamethods[] = {
    {"ArithmeticOnInstances",
     "class V { x = 0; constructor(a) { x = a; } function _add(o) { return V(x + o.x); } function _sub(o) { "
     "return V(x - o.x); }"
     " function _mul(o) { return V(x * o); } function _div(o) { return V(x / o); } function _modulo(o) { "
     "return V(x % o); }"
     " function _unm() { return V(-x); } function _tostring() { return \"V\" + x; } }"
     " print((V(1) + V(2)) + \" \" + (V(5) - V(1)) + \" \" + (V(2) * 3) + \" \" + (V(9) / 3) + \" \" + (V(7) "
     "% 4) + \" \" + (-V(2)))",
     "V3 V4 V6 V3 V3 V-2"},
    {"CompareMetamethod",
     "class N { v = 0; constructor(a) { v = a; } function _cmp(o) { return v <=> o.v; } } print(N(1) < "
     "N(2)); print(N(3) <= N(2))",
     "truefalse"},
    {"CallMetamethod",
     "class F { function _call(self, a, b) { return a * b; } } local f = F(); print(f(6, 7))", "42"},
    {"GetSetOnTableDelegate",
     "local t = {}; t.setdelegate({ _get = function(k) { return k + \"!\"; }, _set = function(k, v) { "
     "::print(k + v); } }); print(t.hi); t.z = 3",
     "hi!z3"},
    {"NewslotAndDelslot",
     "local t = {}; t.setdelegate({ _newslot = function(k, v) { ::print(\"n\" + k); }, _delslot = "
     "function(k) { ::print(\"d\" + k); } }); t.a <- 1; delete t.b; print(\"a\" in t)",
     "nadbfalse"},
    {"GetThrowingNullMeansMissing",
     "class P { function _get(k) { if (k == \"known\") return 1; throw null; } } local p = P(); "
     "print(p.known);"
     " try { p.other; } catch (e) { print(\" \" + e); } try { p.other2 = 1; } catch (e) { print(\" \" + e); "
     "}",
     "1 the index 'other' does not exist the index 'other2' does not exist"},
    {"DelegateMethods",
     "local t = {}; t.setdelegate({ hello = function() { return \"hi\"; } }); print(t.hello())", "hi"},
    {"NextiOnInstance",
     "class R { function _nexti(p) { return p == null ? 0 : p < 2 ? p + 1 : null; } function _get(k) { "
     "return k * k; } } foreach (k, v in R()) print(v + \",\")",
     "0,1,4,"},
    {"ClonedMetamethod",
     "local t = {}; t.setdelegate({ _cloned = function(o) { ::print(\"cloned\"); } }); local c = clone t;",
     "cloned"},
    {"InheritedAndNewmember",
     "class A { function _inherited(attrs) { ::print(\"inh\" + attrs.tag + typeof this + (this != A)); } } "
     "class B extends A </ tag = 1 /> {}"
     " class C { function _newmember(k, v, a, s) { ::print(\"new \" + k); } } C.m <- 1",
     "inh1classtruenew m"},
    {"TypeofMetamethod",
     "local t = {}; t.setdelegate({ _typeof = function() { return \"mytable\"; } }); print(typeof t)",
     "mytable"},
};
INSTANTIATE_TEST_SUITE_P(Metamethods, Scripts, ::testing::ValuesIn(kMetamethods), scriptCaseName);

const ScriptCase kCoroutines[] = {
    {"GeneratorYieldsThenDies",
     "function g() { yield 1; yield 2; return 3; } local x = g(); print(resume x); print(x.getstatus()); "
     "print(resume x); print(resume x); print(x.getstatus())",
     "1suspended23dead"},
    {"ForeachOverGenerator",
     "function g(n) { for (local i = 0; i < n; i++) yield i * i; } foreach (v in g(4)) print(v)", "0149"},
    {"GeneratorKeepsLocals",
     "function g() { local a = 10; while (true) { a++; yield a; } } local x = g(); resume x; resume x; "
     "print(resume x)",
     "13"},
    {"ClosuresShareGeneratorLocalsAcrossYields",
     "local peek; function g() { local n = 0; peek = @() n; while (true) { n++; yield n; } } local x = g(); "
     "resume x; resume x;"
     " print(peek()); resume x; print(peek()); x = null; print(peek())",
     "233"},
    {"ResumeDeadGenerator",
     "function g() { yield 1; } local x = g(); resume x; resume x; try { resume x; } catch (e) { print(e); }",
     "resuming dead generator"},
    {"ThreadSuspendWakeup",
     "local t = newthread(function(a, b) { print(a + b); local r = suspend(\"s1\"); print(r); return "
     "\"done\"; });"
     " print(t.call(\"x\", \"y\")); print(t.getstatus()); print(t.wakeup(\"w\")); print(t.getstatus())",
     "xys1suspendedwdoneidle"},
    {"ThreadAcrossNestedCalls",
     "function inner() { return suspend(1) + 1; } local t = newthread(function() { return inner() * 10; }); "
     "t.call(); print(t.wakeup(4))",
     "50"},
    {"WakeupThrow",
     "local t = newthread(function() { try { suspend(0); } catch (e) { return \"caught \" + e; } }); "
     "t.call(); print(t.wakeupthrow(\"boom\"))",
     "caught boom"},
};
INSTANTIATE_TEST_SUITE_P(Coroutines, Scripts, ::testing::ValuesIn(kCoroutines), scriptCaseName);

const ScriptCase kMemory[] = {
    {"WeakRefClearsWhenObjectDies",
     "local t = {}; local w = t.weakref(); print(w.ref() == t); t = null; print(w.ref())", "truenull"},
    {"ContainersDereferenceWeakRefs",
     "local t = {}; local a = [\"first\"]; t.arr <- a.weakref(); print(t.arr[0]); a = 123; print(typeof "
     "t.arr);"
     " local w = t.weakref(); print(typeof w + typeof w.ref())",
     "firstnullweakreftable"},
    {"WeakRefOfScalarIsTheScalar", "print((5).weakref())", "5"},
    {"CollectGarbageCountsCycles",
     "local a = {}, b = {}; a.b <- b; b.a <- a; a = null; b = null; print(collectgarbage())", "2"},
    {"ReachableCyclesSurvive", "local a = {}; a.me <- a; print(collectgarbage()); print(a.me == a)", "0true"},
    {"SuspendedGeneratorHoldsThisWeakly",
     "class Owner { gen = null; function run() { while (true) yield this; } } local o = Owner(); o.gen = "
     "o.run(); resume o.gen;"
     " local w = o.weakref(); o = null; print(w.ref() == null)",
     "true"},
    {"ResurrectUnreachable",
     "local a = []; a.append(a); a = null; local r = resurrectunreachable(); print(r.len()); "
     "print(resurrectunreachable())",
     "1null"},
    {"LongChainsReleaseWithoutRecursion",
     "local head = null; for (local i = 0; i < 200000; i++) head = {next = head}; head = null; "
     "print(\"freed\")",
     "freed"},
    {"HugeAllocationsFail",
     "try { array(1 << 40); } catch (e) { print(e); } try { local s = \"x\"; while (true) s += s; } catch "
     "(e) { print(\" \" + e); }",
     "not enough memory not enough memory"},
    {"ClassInstanceCycle",
     "class N { next = null; } local n = N(); n.next = n; n = null; print(collectgarbage() >= 1)", "true"},
};
INSTANTIATE_TEST_SUITE_P(Memory, Scripts, ::testing::ValuesIn(kMemory), scriptCaseName);

const ScriptCase kDelegates[] = {
    {"IntegerFloatBool",
     "print((5).tofloat() + \" \" + (3.7).tointeger() + \" \" + (65).tochar() + \" \" + true.tointeger())",
     "5 3 A 1"},
    {"StringMethods",
     "local s = \"Hello\"; print(s.len() + s.toupper() + s.tolower() + s.slice(1, -1) + s.find(\"l\") + "
     "\"ff\".tointeger(16) + \"2.5\".tofloat())",
     "5HELLOhelloell22552.5"},
    {"StringFindMissing", "print(\"abc\".find(\"z\"))", "null"},
    {"TableMethods",
     "local t = {a = 1, b = 2}; print(t.len()); t.rawset(\"c\", 3); print(t.rawget(\"c\")); "
     "print(t.rawin(\"a\")); t.rawdelete(\"a\"); print(t.len());"
     " local f = t.filter(@(k, v) v > 2); print(f.len()); print(t.keys().len() + t.values().len()); "
     "t.clear(); print(t.len())",
     "23true2140"},
    {"ArrayMethods",
     "local a = [3, 1, 2]; a.push(0); a.extend([9]); print(a.len()); print(a.pop()); print(a.top()); "
     "a.insert(0, 7); print(a[0]);"
     " a.remove(0); a.sort(); print(a[0] + \"\" + a[3]); a.reverse(); print(a[0]); print(a.slice(1, "
     "3).len()); print(a.find(2));"
     " a.resize(6, \"x\"); print(a[5]); print(a.map(@(v) 1).len()); a.clear(); print(a.len())",
     "590703321x60"},
    {"ArraySortWithCompare", "local a = [1, 3, 2]; a.sort(@(x, y) y <=> x); print(a[0] + \"\" + a[1] + a[2])",
     "321"},
    {"ArrayReduceApplyFilter",
     "local a = [1, 2, 3, 4]; print(a.reduce(@(p, c) p + c)); print(a.reduce(@(p, c) p + c, 10)); "
     "a.apply(@(v) v * 2); print(a[3]); print(a.filter(@(i, v) v > 4).len())",
     "102082"},
    {"MapAndApplyOptionalArguments",
     "local a = [5, 6]; print(a.map(@(v) v).len()); print(a.map(@(v, i) i)[1]); print(a.map(@(v, i, arr) "
     "arr.len())[0]);"
     " a.apply(@(v, i) v + i); print(a[1])",
     "2127"},
    {"ArrayFunctionHelper", "local a = array(3, 7); print(a.len() + a[2])", "10"},
    {"DebugHookSeesCallsLinesAndReturns",
     "local log = []; enabledebuginfo(true); local f = compilestring(\"local a = 1\\nreturn a\", \"d.nut\");"
     " setdebughook(function(t, src, line, name) { log.append(t.tochar() + line); }); f(); "
     "setdebughook(null);"
     " foreach (e in log) print(e + \" \")",
     "c1 l1 l2 r2 "},
    {"GetStackInfos",
     "function f() { local i = getstackinfos(1); return i.func + \":\" + i.line; }\nprint(f())", "f:1"},
};
INSTANTIATE_TEST_SUITE_P(Delegates, Scripts, ::testing::ValuesIn(kDelegates), scriptCaseName);

} // namespace
