// Runs Lua scripts in environments of a machine over the complete script API of a resource manager.
// Scripts report what they see through the test natives below and through the log.
#pragma once

#include "../Scripting/NativeCallHarness.h"

#include <LuaScripting/CLuaScriptEnvironment.h>
#include <LuaScripting/CLuaScripting.h>

#include <Scripting/CResourceMgr.h>

#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zenthic3D
{
class LuaFixture : public ::testing::Test
{
public:
    // Registers the test natives, defines the classes and creates m_pEnvironment:
    //   record(...)  appends the description of its arguments to m_Records;
    //   echo(value)  returns its first argument;
    //   whoCalls()   appends the calling resource to m_Resources;
    //   keep(value)  holds the argument value it was given (not a copy) in m_pKept.
    LuaFixture();
    ~LuaFixture() override;

    // Runs the code as a script file; false when loading or running failed.
    bool Run(const std::string& code, CLuaScriptEnvironment* environment = nullptr);
    // Runs the code and returns the log lines it wrote, colour codes removed.
    std::vector<std::string> RunLogged(const std::string& code, CLuaScriptEnvironment* environment = nullptr,
                                       bool* result = nullptr);
    // A further environment of the named resource; the fixture destroys it.
    CLuaScriptEnvironment* NewEnvironment(const char* resourceName = "test");
    // The single record a script made; fails the test when there is not exactly one.
    std::vector<std::string> OnlyRecord();

    // Filled by the test natives.
    std::vector<std::vector<std::string>> m_Records;
    std::vector<CResource*> m_Resources;
    Strong<CArgument> m_pKept;

protected:
    CResourceMgr m_ResourceMgr;
    CLuaScripting m_Lua;
    CLuaScriptEnvironment* m_pEnvironment = nullptr;

private:
    std::vector<CLuaScriptEnvironment*> m_Environments;
};
} // namespace Zenthic3D
