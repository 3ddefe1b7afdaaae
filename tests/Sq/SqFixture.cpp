#include "SqFixture.h"

#include <Engine/CMemoryStream.h>
#include <Engine/CNativeState.h>
#include <Engine/Strong.h>

#include <sstream>

namespace Zenthic3D
{
namespace
{
SqFixture* Fixture(void* userData)
{
    return static_cast<SqFixture*>(userData);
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
} // namespace

SqFixture::SqFixture() : m_Squirrel(&m_ResourceMgr.GetScripting())
{
    ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
    global.RegisterFunction("record", "*", Record, this);
    global.RegisterFunction("echo", ".", Echo, this);
    global.RegisterFunction("whoCalls", "", WhoCalls, this);
    global.RegisterFunction("keep", ".", Keep, this);
    EXPECT_TRUE(m_Squirrel.DefineClasses());
    m_pEnvironment = NewEnvironment();
}

SqFixture::~SqFixture()
{
    for (CSqScriptEnvironment* environment : m_Environments)
        environment->Destroy();
}

CSqScriptEnvironment* SqFixture::NewEnvironment(const char* resourceName)
{
    auto* environment = static_cast<CSqScriptEnvironment*>(m_Squirrel.CreateEnvironment(resourceName));
    m_Environments.push_back(environment);
    return environment;
}

bool SqFixture::Run(const std::string& code, CSqScriptEnvironment* environment)
{
    Strong<CMemoryStream> stream(new CMemoryStream(code.data(), code.size()));
    return (environment ? environment : m_pEnvironment)->DoFile(stream.Get(), "test.nut");
}

std::vector<std::string> SqFixture::LogLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream stream(WithoutColours(output));
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> SqFixture::RunLogged(const std::string& code, CSqScriptEnvironment* environment,
                                              bool* result)
{
    testing::internal::CaptureStdout();
    bool succeeded = Run(code, environment);
    std::vector<std::string> lines = LogLines(testing::internal::GetCapturedStdout());
    if (result)
        *result = succeeded;
    return lines;
}

std::vector<std::string> SqFixture::OnlyRecord()
{
    EXPECT_EQ(m_Records.size(), 1u);
    return m_Records.empty() ? std::vector<std::string>() : m_Records.front();
}
} // namespace Zenthic3D
