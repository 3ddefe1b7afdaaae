// Runs Squirrel scripts in environments of a machine over the complete script API of a resource
// manager. Scripts report what they see through the test natives below and through the log.
#pragma once

#include "../Scripting/NativeCallHarness.h"

#include <SquirrelScripting/CSqScriptEnvironment.h>
#include <SquirrelScripting/CSqScripting.h>

#include <Scripting/CResourceMgr.h>

#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zenthic3D
{
class SqFixture : public ::testing::Test
{
public:
    // Registers the test natives, defines the classes and creates m_pEnvironment:
    //   record(...)  appends the description of its arguments to m_Records;
    //   echo(value)  returns its first argument;
    //   whoCalls()   appends the calling resource to m_Resources;
    //   keep(value)  holds the argument value it was given (not a copy) in m_pKept.
    SqFixture();
    ~SqFixture() override;

    // Runs the code as a script file; false when compiling or running failed.
    bool Run(const std::string& code, CSqScriptEnvironment* environment = nullptr);
    // Runs the code and returns the log lines it wrote, colour codes removed.
    std::vector<std::string> RunLogged(const std::string& code, CSqScriptEnvironment* environment = nullptr,
                                       bool* result = nullptr);
    // A further environment of the named resource; the fixture destroys it.
    CSqScriptEnvironment* NewEnvironment(const char* resourceName = "test");
    // The single record a script made; fails the test when there is not exactly one.
    std::vector<std::string> OnlyRecord();
    // The log lines of the console output captured since CaptureStdout, colour codes removed.
    static std::vector<std::string> LogLines(const std::string& output);

    // Filled by the test natives.
    std::vector<std::vector<std::string>> m_Records;
    std::vector<CResource*> m_Resources;
    Strong<CArgument> m_pKept;

protected:
    CResourceMgr m_ResourceMgr;
    CSqScripting m_Squirrel;
    CSqScriptEnvironment* m_pEnvironment = nullptr;

private:
    std::vector<CSqScriptEnvironment*> m_Environments;
};
} // namespace Zenthic3D
