// Runs a script in a fresh VM and captures what it prints, for the table-driven language tests.
#pragma once

#include <Squirrel/squirrel.h>

#include <gtest/gtest.h>

#include <string>

struct ScriptRun
{
    std::string output; // everything print() wrote
    std::string error;  // the uncaught error, empty on success
    bool compiled = true;
};

ScriptRun runScript(const std::string& source);

struct ScriptCase
{
    const char* name;
    const char* source;
    const char* expected;
};

// Runs the case and checks that it compiled, raised nothing and printed what it expects.
void expectScriptPrints(const ScriptCase& test);
// The case's own name, for instantiating a table of cases.
std::string scriptCaseName(const ::testing::TestParamInfo<ScriptCase>& info);
