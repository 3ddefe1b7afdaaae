// The pattern functions of a resource's string library (find, match, gmatch, gsub) give what stock
// Lua 5.3 gives, results and error texts alike: every case runs in a resource and in a plain state
// with the stock string library, and the two descriptions are compared.
#include "LuaFixture.h"
#include <LuaScripting/LuaLibraryEntries.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Zenthic3D;
using ::testing::ElementsAre;

namespace
{
// Each line is one expression; `each(s, p)` lists what gmatch yields. Errors are compared as texts
// (with the "test.lua:N:" where they were raised), results by type and value.
const char* const PATTERN_CASES[] = {
    // Plain text, the plain flag and start positions.
    R"~(string.find("hello world", "o w"))~",
    R"~(string.find("hello world", "l"))~",
    R"~(string.find("a.b", ".", 1, true))~",
    R"~(string.find("a.b", "%.", 1, false))~",
    R"~(string.find("a+b", "+", 1, true))~",
    R"~(string.find("a(b", "(", 1, true))~",
    R"~(string.find("abc", "x)"))~",
    R"~(string.find("abcabc", "b", -2))~",
    R"~(string.find("abcabc", "b", -10))~",
    R"~(string.find("abcabc", "b", 0))~",
    R"~(string.find("abcabc", "b", 3))~",
    R"~(string.find("abc", "", 4))~",
    R"~(string.find("abc", "", 5))~",
    R"~(string.find("abc", "", math.mininteger))~",
    R"~(string.find("abc", "c", math.maxinteger))~",
    R"~(string.find("abc", "b", "2"))~",
    R"~(string.find("abc", "b", 2.0))~",
    R"~(string.find("abc", "b", 2.5))~",
    R"~(string.find("abc", "b", "x"))~",
    R"~(string.find("abc", "^b", 2))~",
    R"~(string.match("abc", "^b", 2))~",
    R"~(string.match("abc", ".", -1))~",
    R"~(string.match("abc", "()", 4))~",
    R"~(string.match("abc", "()", 5))~",
    R"~(string.find(12345, 34))~",
    R"~(string.gsub(12345, 3, 9))~",
    R"~(string.find("", ""))~",
    R"~(string.find("", "a*"))~",
    R"~(string.match("", "()"))~",
    R"~(string.find("abc", ""))~",
    // Classes, their complements and escapes.
    R"~(string.match("  x = 12.5e3;", "%s*(%a)%s*=%s*([%d%.e]+)(%p)"))~",
    R"~(string.match("Hello World", "%u%l+ (%u)(%l*)"))~",
    R"~(string.match("tab\there", "%c"))~",
    R"~(string.match("0x1F zz", "%x+"))~",
    R"~(string.match("a_b-c", "%w+"))~",
    R"~(string.match("!@# abc", "%g+"))~",
    R"~(string.match("abc123def", "%D+", 4))~",
    R"~(string.match("ABCdef", "%L+"))~",
    R"~(string.match("a1 b2", "%S+%s%W*"))~",
    R"~(string.match("q%Q", "%q%%%Q"))~",
    R"~(string.match("a.b", "a%.b"))~",
    R"~(string.match("a]b", "%]"))~",
    R"~(string.find("x", "%"))~",
    R"~(string.find("abc", "b%"))~",
    // Sets.
    R"~(string.match("hello-world_42", "[%w_]+"))~",
    R"~(string.match("abcxyz", "[b-y]+"))~",
    R"~(string.match("a-z", "[a-]+"))~",
    R"~(string.match("-a", "[-a]+"))~",
    R"~(string.match("]]a", "[]]+"))~",
    R"~(string.match("ab]", "[^]]+"))~",
    R"~(string.match("^^a", "[%^]+"))~",
    R"~(string.match("a^b", "[a^]+"))~",
    R"~(string.match("abc123", "[^%a]+"))~",
    R"~(string.match("a-%", "[%a-z]+"))~",
    R"~(string.match("b]", "[]-a]+"))~",
    R"~(string.match("a%]", "[%]]"))~",
    R"~(string.find("y", "y["))~",
    R"~(string.find("x", "y["))~",
    R"~(string.find("a", "[a"))~",
    R"~(string.find("a", "[^"))~",
    R"~(string.find("a", "[]"))~",
    R"~(string.find("a", "[%"))~",
    R"~(string.find("a", "[a%]"))~",
    // Repetitions and anchors.
    R"~(string.match("aaab", "a*"))~",
    R"~(string.match("aaab", "a-b"))~",
    R"~(string.match("aaab", "a+b"))~",
    R"~(string.match("b", "a+b"))~",
    R"~(string.match("aaab", "a?a?b"))~",
    R"~(string.match("<a><b>", "<(.-)>"))~",
    R"~(string.match("<a><b>", "<(.*)>"))~",
    R"~(string.match("key = value", "^(%w+)%s*=%s*(%w+)$"))~",
    R"~(string.match("a$b", "a$b"))~",
    R"~(string.match("ab$", "b%$$"))~",
    R"~(string.match("ab", "b$"))~",
    R"~(string.match("ab", "^b"))~",
    R"~(string.match("^ab", "^^a"))~",
    R"~(string.find("aaa", "a-", 2))~",
    R"~(string.find("abc", "$"))~",
    R"~(string.find("abc", "^$"))~",
    R"~(string.find("", "^$"))~",
    R"~(string.match("x**", "x%**"))~",
    R"~(string.match("$$$", "$+"))~",
    // Captures: positions, nesting, back-references and their errors.
    R"~(string.find("hello", "(l)(l)"))~",
    R"~(string.find("hello", "()ll()"))~",
    R"~(string.match("hello", "((h)(e)(l+))"))~",
    R"~(string.match("date: 2024-05-06", "(%d+)-(%d+)-(%d+)"))~",
    R"~(string.match('say "hi" or "bye"', '(["\'])(.-)%1'))~",
    R"~(string.match("abcabc", "(abc)%1"))~",
    R"~(string.match("aa", "()a%1"))~",
    R"~(string.match("x", "%1"))~",
    R"~(string.match("x", "%0"))~",
    R"~(string.match("x", "(x)%2"))~",
    R"~(string.match("xx", "(x%1)"))~",
    R"~(string.match("x", "x)"))~",
    R"~(string.match("x", ")"))~",
    R"~(string.match("x", "y)"))~",
    R"~(string.match("x", "(x"))~",
    R"~(string.match("x", "(()"))~",
    R"~(string.find("x", "(x"))~",
    R"~(string.match("x", "y(x"))~",
    R"~(string.match("x", ("()"):rep(32)))~",
    R"~(string.match("x", ("()"):rep(33)))~",
    R"~(string.match(("a"):rep(32), ("(a)"):rep(32)))~",
    R"~(string.match(("a"):rep(33), ("(a)"):rep(33)))~",
    R"~(string.match(("a"):rep(199), ("a?"):rep(199)))~",
    R"~(string.match(("a"):rep(200), ("a?"):rep(200)))~",
    R"~(string.match("a", ("a?"):rep(300)))~",
    R"~(string.match("", ("a*"):rep(300)))~",
    R"~(string.match(("a"):rep(100), ("(a)?"):rep(100)))~",
    // Balances and frontiers.
    R"~(string.find("f(a(b)c)d", "%b()"))~",
    R"~(string.match("x = {a, {b}} y", "%b{}"))~",
    R"~(string.match("(unclosed", "%b()"))~",
    R"~(string.match([["quoted" rest]], [[%b""]]))~",
    R"~(string.match("x", "%b"))~",
    R"~(string.match("x", "%ba"))~",
    R"~(string.match("THE (quick) fox", "%f[%a]%a+", 5))~",
    R"~(string.gsub("hello  world from lua", "%f[%w]%w+", string.upper))~",
    R"~(string.gsub("THE (quick) fox", "%f[%a]%a+%f[%A]", "<%0>"))~",
    R"~(string.find("abc", "%f[%z]"))~",
    R"~(string.find("abc", "%f[%w]", 2))~",
    R"~(string.match("x", "%f"))~",
    R"~(string.match("x", "%fa"))~",
    R"~(string.match("x", "%f[a"))~",
    // Bytes: UTF-8 and embedded zeros.
    R"~(string.match("héllo wörld", "[\128-\255]+"))~",
    R"~(string.match("héllo", "%a+"))~",
    R"~(string.gsub("日本語 text", "[\192-\255][\128-\191]*", "?"))~",
    R"~(string.find("a\0b\0c", "\0"))~",
    R"~(string.find("a\0b\0c", "b\0", 1, true))~",
    R"~(string.find("a\0b\0c", "%z"))~",
    R"~(string.match("a\0b\0c", "%Z+"))~",
    R"~(string.match("a\0b\0c", "[%z]"))~",
    R"~(string.match("a\0b\0c", "[^\0]+", 3))~",
    R"~(string.match("a\0b\0c", ".-c"))~",
    R"~(string.match("\0(x)\0", "%b\0\0"))~",
    R"~(string.find("a", "a\0"))~",
    R"~(string.gsub("a\0b", "%z", "%%0"))~",
    // gmatch: every match, empty ones, anchors as text, captures.
    R"~(each("one two  three", "%a+"))~",
    R"~(each("k=v, x=y", "(%w+)=(%w+)"))~",
    R"~(each("abc", "%a*"))~",
    R"~(each("abc", ""))~",
    R"~(each("abc", "()"))~",
    R"~(each("", ".*"))~",
    R"~(each("^a^a", "^a"))~",
    R"~(each("a,,b,", "([^,]*)"))~",
    R"~(each("hello", "(l)(l)"))~",
    R"~(each("x", "[a"))~",
    R"~(each("aXbXc", "()X()"))~",
    R"~(each(12321, 2))~",
    R"~(string.gmatch("x"))~",
    R"~(string.gmatch(nil, "x"))~",
    // gsub: replacement texts, tables, functions and the limit.
    R"~(string.gsub("hello world", "o", "0"))~",
    R"~(string.gsub("hello world", "(o)", "[%1]"))~",
    R"~(string.gsub("hello world", "o", "%0%0%%"))~",
    R"~(string.gsub("hello world", "(l)(l)", "%2%1"))~",
    R"~(string.gsub("abc", "%w", "%1"))~",
    R"~(string.gsub("abc", "()b", "%1"))~",
    R"~(string.gsub("abc", "%w", "%2"))~",
    R"~(string.gsub("abc", "(%w)", "%2"))~",
    R"~(string.gsub("abc", "%w", "%"))~",
    R"~(string.gsub("abc", "%w", "%x"))~",
    R"~(string.gsub("abc", "b", 5))~",
    R"~(string.gsub("abc", "b", 1.5))~",
    R"~(string.gsub("abc", "(b", "x"))~",
    R"~(string.gsub("abc", "(b", "%1"))~",
    R"~(string.gsub("abc", "%w*", "-"))~",
    R"~(string.gsub("abc", "", "-"))~",
    R"~(string.gsub("", "", "-"))~",
    R"~(string.gsub("abc", "^", "-"))~",
    R"~(string.gsub("abc", "$", "-"))~",
    R"~(string.gsub("aaa", "^a", "b"))~",
    R"~(string.gsub("aaa", "^a*", "b"))~",
    R"~(string.gsub("abc", "b*", "-"))~",
    R"~(string.gsub("hello world", "o", "0", 1))~",
    R"~(string.gsub("hello world", "o", "0", 0))~",
    R"~(string.gsub("hello world", "o", "0", -1))~",
    R"~(string.gsub("hello world", "o", "0", 1.0))~",
    R"~(string.gsub("hello world", "o", "0", 1.5))~",
    R"~(string.gsub("hello world", "o", "0", "x"))~",
    R"~(string.gsub("hello world", "o", nil, "x"))~",
    R"~(string.gsub("hello world", "o"))~",
    R"~(string.gsub("hello world", "o", true))~",
    R"~(string.gsub("$name is $age", "%$(%w+)", {name = "Ann", age = 7}))~",
    R"~(string.gsub("$name $none", "%$(%w+)", {name = false}))~",
    R"~(string.gsub("abc", "()b", {[2] = "X"}))~",
    R"~(string.gsub("abc", "%w", {a = true}))~",
    R"~(string.gsub("abc", "%w", setmetatable({}, {__index = function(_, k) return k:upper() end})))~",
    R"~(string.gsub("a b", "(%w)", function(c) return c:byte() end))~",
    R"~(string.gsub("a=1, b=2", "(%w+)=(%w+)", function(k, v) return v .. k end))~",
    R"~(string.gsub("abc", "%w", function() end))~",
    R"~(string.gsub("abc", "%w", function() return {} end))~",
    R"~(string.gsub("abc", "%w", function(c) error("in " .. c) end))~",
    R"~(string.gsub("abc", "()", function(p) return p end))~",
    R"~(string.gsub("abc", "[", "x"))~",
    R"~(string.gsub("abc", "x)", "y"))~",
    // Arguments, called directly and through pcall (whose errors name the function globally).
    R"~(string.find())~",
    R"~(string.find("x"))~",
    R"~(string.match({}, "x"))~",
    R"~(string.gsub({}, "x", ""))~",
    R"~(pcall(string.find))~",
    R"~(pcall(string.match, "x", nil))~",
    R"~(pcall(string.gmatch, "x"))~",
    R"~(pcall(string.gsub, "x", "x", nil))~",
    R"~(("hello"):find("l+"))~",
    R"~(("hello"):match("(h)(e)"))~",
    R"~(("hello"):gsub("l", "L"))~",
    R"~(select("#", ("x"):find("x")))~",
};

// Describes the values (or error) of each case, one record per case.
const char* const PRELUDE = R"(
local function describe(...)
    local parts = {}
    for i = 1, select("#", ...) do
        local value = select(i, ...)
        parts[i] = type(value) == "string" and ("%q"):format(value) or type(value) .. ":" .. tostring(value)
    end
    return table.concat(parts, " ")
end
local function each(s, p)
    local iterate, found = string.gmatch(s, p), {}
    for _ = 1, 50 do
        local values = table.pack(iterate())
        if values.n == 0 then
            return table.concat(found, "; ")
        end
        found[#found + 1] = describe(table.unpack(values, 1, values.n))
    end
    return "more than 50 matches"
end
local function check(f) record(describe(pcall(f))) end
)";

// The cases' script: one case per line, so that the "test.lua:N:" of an error names the same line
// in both states.
std::string CaseScript()
{
    // The prelude comes first so that describe, each and check exist before any case runs; since
    // it opens with a newline and every case adds exactly one line, case i (counting from zero)
    // lands on line prelude-newlines + i + 1 of test.lua.
    std::string script = PRELUDE;
    for (const char* expression : PATTERN_CASES)
        script += std::string("check(function() return ") + expression + " end)\n";
    return script;
}

// Lua C function bound as the stock state's record. It appends its first argument to the vector
// whose address is upvalue 1 and returns no values; describe always hands it a string, so
// luaL_checklstring never raises here.
int RecordInto(lua_State* state)
{
    // The pointer is a light userdata pushed by RunStock, so the vector must outlive every call;
    // RunStock closes the state before its local vector is returned.
    auto* records = static_cast<std::vector<std::string>*>(lua_touserdata(state, lua_upvalueindex(1)));
    size_t length = 0;
    // The length is taken with the text so the record keeps every byte, not just those before a
    // first zero byte.
    const char* text = luaL_checklstring(state, 1, &length);
    records->emplace_back(text, length);
    return 0;
}

// What stock Lua 5.3 answers: a plain state with only the stock libraries the script needs.
std::vector<std::string> RunStock(const std::string& script)
{
    std::vector<std::string> records;
    // A bare state: nothing is open until the requiref calls below, so the stock side has exactly
    // base, string, table and math, which cover what the prelude and the cases call (select,
    // pcall, string.format, table.pack, math.maxinteger, setmetatable).
    lua_State* state = luaL_newstate();
    luaL_requiref(state, "_G", luaopen_base, 1);
    // Opening string also installs the string metatable whose __index is this table, which
    // method-call cases such as ("hello"):find rely on.
    luaL_requiref(state, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(state, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(state, LUA_MATHLIBNAME, luaopen_math, 1);
    // Each requiref leaves its library table on the stack; clearing all four leaves an empty stack
    // before the closure is built.
    lua_settop(state, 0);
    lua_pushlightuserdata(state, &records);
    lua_pushcclosure(state, RecordInto, 1);
    lua_setglobal(state, "record");
    // The chunk name "@test.lua" makes error texts read "test.lua:N:", and these are compared
    // literally with the resource's. As check catches each case's error, this branch only reports
    // a script that fails to load or an error outside the pcall; records made up to then are still
    // returned and the tests' size checks catch the shortfall.
    if (luaL_loadbuffer(state, script.data(), script.size(), "@test.lua") != LUA_OK ||
        lua_pcall(state, 0, 0, 0) != LUA_OK)
        ADD_FAILURE() << lua_tostring(state, -1);
    // Closing frees the state; records holds its own copies of the texts, so it stays valid after
    // this.
    lua_close(state);
    return records;
}

// Random patterns of every kind of item over short subjects, with fixed seeds: mixes of items the
// table above does not think of, malformed ones included.
std::string RandomCaseScript(uint32_t seed, size_t count)
{
    // Pieces are joined at random, so half-formed items ("%", "[", "%b", "%f[", "[a-") meet
    // repetitions and anchors in any order. The zero byte is built as std::string(1, '\0') because
    // a "\0" literal would give an empty string.
    static const std::string ITEMS[] = {
        "a",    "b",     "(",     ")",      "()",     ".",      "%a",   "%d",  "%s",  "%W",
        "[ab]", "[^a]",  "[a-c]", "[%d(]",  "*",      "+",      "-",    "?",   "^",   "$",
        "%1",   "%2",    "%b()",  "%f[%a]", "%f[%z]", "%",      "[",    "]",   "%z",  std::string(1, '\0'),
        "%(",   "[]a]",  "%b",    "%f",     "%f[",    "%0",     "%9",   "[^]", "[a-", "%]",
        "-]",   "[%a-]", "((",    "))",     "%bab",   "%f[^a]", "[^%z]"};
    // Subject bytes cover letters, both parentheses for %b(), a digit, a space, a zero byte and
    // one byte above 127.
    static const char SUBJECT_BYTES[] = {'a', 'b', 'c', '(', ')', '1', ' ', '\0', '\xe9'};
    // Each format takes subject, pattern and start (or gsub limit) in that order; "%%" prints one
    // "%", so the replacements read "<%0%1>", "%2" and a lone "%", which succeed or raise
    // depending on the pattern's captures. The each format has only two conversions, so snprintf
    // ignores the third argument there.
    static const char* const CALLS[] = {"string.find(%s, %s%s)",
                                        "string.match(%s, %s%s)",
                                        "each(%s, %s)",
                                        "string.gsub(%s, %s, \"<%%0%%1>\"%s)",
                                        "string.gsub(%s, %s, \"%%2\"%s)",
                                        "string.gsub(%s, %s, \"%%\"%s)",
                                        "string.gsub(%s, %s, {a=1, [1]=false}%s)",
                                        "string.gsub(%s, %s, function(...) return select('#', ...) end%s)"};
    // Three empty entries leave out the extra argument three times in eight; the others probe a
    // later, negative, zero and past-the-end start, and ", 1, true" asks find for a plain search.
    static const char* const STARTS[] = {"", "", "", ", 2", ", -2", ", 0", ", 9", ", 1, true"};
    // std::mt19937's sequence is fixed by the C++ standard, so this seed gives the same script on
    // every platform and a reported line always names the same case.
    std::mt19937 random(seed);
    auto pick = [&random](size_t size) { return random() % size; };
    // Writes every byte as a decimal escape, e.g. "a(" becomes "\97\40", so zeros, quotes,
    // backslashes and high bytes reach the Lua source intact. Every escape is followed by a
    // backslash or the closing quote, so a short one such as \9 never takes in a following digit;
    // the eight-byte buffer fits the longest, \255, with its terminator.
    auto quoted = [](const std::string& bytes)
    {
        std::string text = "\"";
        for (unsigned char c : bytes)
        {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\%u", c);
            text += escape;
        }
        return text + "\"";
    };
    std::string script = PRELUDE;
    for (size_t i = 0; i < count; ++i)
    {
        std::string subject, pattern;
        // Subjects have 0 to 8 bytes and patterns 0 to 11 items, so empty subjects and empty
        // patterns both occur.
        for (size_t n = pick(9); n > 0; --n)
            subject += SUBJECT_BYTES[pick(std::size(SUBJECT_BYTES))];
        for (size_t n = pick(12); n > 0; --n)
            pattern += ITEMS[pick(std::size(ITEMS))];
        size_t call = pick(std::size(CALLS));
        // gmatch takes no start; gsub reads it as its limit.
        const char* start = call == 2 ? "" : STARTS[pick(std::size(STARTS))];
        // The longest expression stays far below 1024 bytes: at most 8 subject bytes and 11 items
        // of up to 6 bytes, each byte quoted as at most four characters, plus the longest call
        // format, comes to under 400.
        char expression[1024];
        std::snprintf(expression, sizeof(expression), CALLS[call], quoted(subject).c_str(),
                      quoted(pattern).c_str(), start);
        // Same wrapping as CaseScript, one case per line, so the line printed by the random test
        // finds its case.
        script += std::string("check(function() return ") + expression + " end)\n";
    }
    return script;
}

using LuaPatterns = LuaFixture;

TEST_F(LuaPatterns, EveryCaseGivesWhatStockLuaGives)
{
    // The same script text runs in both states, so error positions line up case for case.
    std::string script = CaseScript();
    std::vector<std::string> stock = RunStock(script);
    // A shorter stock list means the stock run stopped early, and comparing further would misalign
    // the records.
    ASSERT_EQ(stock.size(), std::size(PATTERN_CASES));
    // The same script then runs in the resource, whose pattern functions are the ones being
    // compared.
    ASSERT_TRUE(Run(script));
    ASSERT_EQ(m_Records.size(), std::size(PATTERN_CASES));
    for (size_t i = 0; i < stock.size(); ++i)
        EXPECT_THAT(m_Records[i], ElementsAre("s:" + stock[i])) << PATTERN_CASES[i];
}

TEST_F(LuaPatterns, RandomPatternsGiveWhatStockLuaGives)
{
    constexpr size_t CASES = 3000;
    // A fixed seed makes the 3000 generated cases the same on every run.
    std::string script = RandomCaseScript(20240501, CASES);
    std::vector<std::string> stock = RunStock(script);
    ASSERT_EQ(stock.size(), CASES);
    ASSERT_TRUE(Run(script));
    ASSERT_EQ(m_Records.size(), CASES);
    // The number of lines before the first case, so a mismatch prints the test.lua line of its
    // generated case.
    size_t line = std::count(PRELUDE, PRELUDE + std::strlen(PRELUDE), '\n');
    for (size_t i = 0; i < CASES; ++i)
        EXPECT_THAT(m_Records[i], ElementsAre("s:" + stock[i])) << "test.lua:" << line + i + 1;
}

// The comparison above would pass on the stock functions as well: the resource must have ours.
TEST_F(LuaPatterns, TheResourcesStringLibraryMatchesWithTheTimeLimitedFunctions)
{
    const std::pair<const char*, lua_CFunction> entries[] = {
        {"find", LuaLibraryEntries::FindPattern},
        {"match", LuaLibraryEntries::MatchPattern},
        {"gmatch", LuaLibraryEntries::MatchEach},
        {"gsub", LuaLibraryEntries::SubstitutePattern},
    };
    lua_State* state = m_Lua.GetState();
    // The stack holds the environment table and then its string table; the loop pushes and pops
    // one field at a time, and the final pop removes both tables.
    m_pEnvironment->PushTable(state);
    lua_getfield(state, -1, "string");
    for (const auto& entry : entries)
    {
        lua_getfield(state, -1, entry.first);
        // lua_tocfunction gives null for a Lua function, so only these exact C functions compare
        // equal.
        EXPECT_EQ(lua_tocfunction(state, -1), entry.second) << entry.first;
        lua_pop(state, 1);
    }
    lua_pop(state, 2);
}

// A replacement function that runs its own matches, and the string it is handed back, leave the
// outer substitution's captures alone.
TEST_F(LuaPatterns, ReplacementFunctionsMayMatchAgain)
{
    // In the first gsub each call runs a nested match and gsub, and the outer substitution must
    // still hand the next pair its own captures; in the gmatch loop, find runs between iterations.
    ASSERT_TRUE(Run(R"~(
        local text = ("k1=v1;k2=v2;"):gsub("(%w+)=(%w+)", function(k, v)
            local digit = k:match("%d")
            return v:gsub("v", "V" .. digit) .. "=" .. k
        end)
        local words = {}
        for word, index in ("alpha beta"):gmatch("(%a+)()") do
            words[#words + 1] = word .. index .. (word:find("a", 2, true) or "-")
        end
        record(text, table.concat(words, ","))
    )~"));
    // Tracing the expectations: for "k1=v1" the digit is "1" and v:gsub gives "V11" (its count is
    // dropped by the concatenation), so "V11=k1"; gmatch yields "alpha" with position 6 and find
    // of "a" from 2 gives 5, hence "alpha65", and "beta" ends before position 11 with its "a" at
    // 4, hence "beta114".
    EXPECT_THAT(OnlyRecord(), ElementsAre("s:V11=k1;V22=k2;", "s:alpha65,beta114"));
}
} // namespace
