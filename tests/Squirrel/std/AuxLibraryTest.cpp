/*
 * Checks the auxiliary error reporting of the fixture's VM: the report an uncaught script error
 * produces, a call-stack dump taken from inside a native function, and compiler messages. Each
 * test reads m_output.errors as text. An rfind at position 0 serves as a prefix check, and find
 * offsets check the order of the sections.
 */
#include "ScriptFixture.h"

namespace
{

using AuxLibrary = ScriptFixture;

TEST_F(AuxLibrary, UncaughtErrorReportsCallStackAndLocals)
{
    EXPECT_FALSE(Run("function inner(n) {\n"
                     "  local text = \"abc\";\n"
                     "  throw \"boom\";\n"
                     "}\n"
                     "function outer() {\n"
                     "  local f = 1.5;\n"
                     "  inner(42);\n"
                     "}\n"
                     "outer();\n",
                     "stack.nut"));
    const std::string& report = m_output.errors;
    EXPECT_EQ(report.rfind("\nAN ERROR HAS OCCURRED [boom]\n\nCALLSTACK\n", 0), 0u) << report;
    size_t inner = report.find("*FUNCTION [inner()] stack.nut line [3]\n");
    size_t outer = report.find("*FUNCTION [outer()] stack.nut line [7]\n");
    size_t locals = report.find("\nLOCALS\n");
    EXPECT_NE(inner, std::string::npos) << report;
    EXPECT_LT(inner, outer) << report;
    EXPECT_LT(outer, locals) << report;
    // Locals are searched only from the LOCALS header onward, so a match in the call-stack text
    // does not count. Tables print as their type, as outer's this does here.
    for (const char* line : {"[n] 42\n", "[text] \"abc\"\n", "[f] 1.5\n", "[this] TABLE\n"})
    {
        EXPECT_NE(report.find(line, locals), std::string::npos) << line << " in " << report;
    }
    // The report goes only to the error channel and never to print output.
    EXPECT_EQ(m_output.printed, "");
}

TEST_F(AuxLibrary, DumpFromNativeStartsAtItsCaller)
{
    // Registers a native dump function in the root table. The stack holds the root table, the key
    // and the closure, so -3 is the root table, which is popped afterwards.
    sq_pushroottable(m_vm);
    sq_pushstring(m_vm, "dump", -1);
    sq_newclosure(
        m_vm,
        [](HSQUIRRELVM v) -> SQInteger
        {
            sqstd_printcallstack(v);
            return 0;
        },
        0);
    sq_newslot(m_vm, -3, SQFalse);
    sq_pop(m_vm, 1);
    EXPECT_TRUE(Run("function probe(a) {\n  local b = [a];\n  dump();\n}\nprobe(null);\n", "dump.nut"));
    EXPECT_EQ(m_output.errors.rfind("\nCALLSTACK\n*FUNCTION [probe()] dump.nut line [3]\n"
                                    "*FUNCTION [main()] dump.nut line [5]\n\nLOCALS\n",
                                    0),
              0u)
        << m_output.errors;
    EXPECT_NE(m_output.errors.find("[a] NULL\n[b] ARRAY\n"), std::string::npos) << m_output.errors;
}

TEST_F(AuxLibrary, NonStringErrorsAreUnknown)
{
    // A thrown table has no string text, so the header shows unknown.
    EXPECT_FALSE(Run("throw {code = 3};"));
    EXPECT_EQ(m_output.errors.rfind("\nAN ERROR HAS OCCURRED [unknown]\n", 0), 0u) << m_output.errors;
}

TEST_F(AuxLibrary, CaughtErrorsStaySilent)
{
    EXPECT_EQ(Printed("try { throw \"x\"; } catch (e) { print(e); }"), "x");
    EXPECT_EQ(m_output.errors, "");
}

TEST_F(AuxLibrary, CompileErrorsNameSourceLineAndColumn)
{
    // The missing expression on the second line makes the message start with source:line:column.
    EXPECT_FALSE(Run("local a = 1;\nlocal b = ;\n", "bad.nut"));
    EXPECT_EQ(m_output.errors.rfind("bad.nut:2:", 0), 0u) << m_output.errors;
    EXPECT_NE(m_output.errors.find(": error: "), std::string::npos) << m_output.errors;
}

} // namespace
