#include "LuaFixture.h"
#include "../Scripting/NativeCallHarness.h"

#include <Engine/CMemoryStream.h>
#include <Engine/CNativeState.h>
#include <Engine/Strong.h>

#include <sstream>

namespace Zenthic3D
{
namespace
{
LuaFixture* Fixture(void* userData)
{
    return static_cast<LuaFixture*>(userData);
}

bool Record(CNativeState* state, int argumentCount, void* userData)
{
    std::vector<std::string> values;
    for (int i = 0; i < argumentCount; ++i)
        values.push_back(DescribeValue(state->GetArgument(i)));
    Fixture(userData)->m_Records.push_back(values);
    return true;
}

bool Echo(CNativeState* state, int argumentCount, void*)
{
    if (argumentCount > 0)
        state->m_RVal.Add(state->GetArgument(0));
    return true;
}

bool WhoCalls(CNativeState* state, int, void* userData)
{
    Fixture(userData)->m_Resources.push_back(state->m_pResource);
    return true;
}

bool Keep(CNativeState* state, int, void* userData)
{
    // Assigning a raw pointer takes a reference of its own.
    Fixture(userData)->m_pKept = state->GetArgument(0);
    return true;
}

// The console colours each line with escape sequences "ESC [ ... m".
std::string WithoutColours(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\033')
            i = text.find('m', i);
        else
            plain += text[i];
        if (i == std::string::npos)
            break;
    }
    return plain;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::string plain = WithoutColours(text);
    std::vector<std::string> lines;
    std::istringstream stream(plain);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

LuaFixture::LuaFixture() : m_Lua(&m_ResourceMgr.GetScripting())
{
    ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
    global.RegisterFunction("record", "*", Record, this);
    global.RegisterFunction("echo", ".", Echo, this);
    global.RegisterFunction("whoCalls", "", WhoCalls, this);
    global.RegisterFunction("keep", ".", Keep, this);
    EXPECT_TRUE(m_Lua.DefineClasses());
    m_pEnvironment = NewEnvironment();
}

LuaFixture::~LuaFixture()
{
    for (CLuaScriptEnvironment* environment : m_Environments)
        environment->Destroy();
}

CLuaScriptEnvironment* LuaFixture::NewEnvironment(const char* resourceName)
{
    auto* environment = static_cast<CLuaScriptEnvironment*>(m_Lua.CreateEnvironment(resourceName));
    m_Environments.push_back(environment);
    return environment;
}

bool LuaFixture::Run(const std::string& code, CLuaScriptEnvironment* environment)
{
    Strong<CMemoryStream> stream(new CMemoryStream(code.data(), code.size()));
    return (environment ? environment : m_pEnvironment)->DoFile(stream.Get(), "test.lua");
}

std::vector<std::string> LuaFixture::RunLogged(const std::string& code, CLuaScriptEnvironment* environment,
                                               bool* result)
{
    testing::internal::CaptureStdout();
    bool succeeded = Run(code, environment);
    std::vector<std::string> lines = SplitLines(testing::internal::GetCapturedStdout());
    if (result)
        *result = succeeded;
    return lines;
}

std::vector<std::string> LuaFixture::OnlyRecord()
{
    EXPECT_EQ(m_Records.size(), 1u);
    return m_Records.empty() ? std::vector<std::string>() : m_Records.front();
}
} // namespace Zenthic3D
