#include "JSHarness.h"

#include <Engine/CMemoryStream.h>
#include <Engine/CNativeState.h>

#include <algorithm>
#include <sstream>

namespace Zenthic3D
{
namespace
{
// Console lines carry colour codes around the text.
std::string StripColours(const std::string& line)
{
    std::string text;
    for (size_t index = 0; index < line.size(); ++index)
    {
        if (line[index] == '\033')
        {
            index = line.find('m', index);
            if (index == std::string::npos)
                break;
            continue;
        }
        text += line[index];
    }
    return text;
}
} // namespace

JSHarness::JSHarness()
{
    ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
    global.RegisterFunction("record", "*", Record, this);
    global.RegisterFunction("give", "", Give, this);
    m_JS.DefineClasses();
    m_pEnvironment = static_cast<CJSScriptEnvironment*>(m_JS.CreateEnvironment("test"));
}

JSHarness::~JSHarness()
{
    if (m_pEnvironment)
        m_pEnvironment->Destroy();
}

std::vector<std::string> JSHarness::Capture(const std::function<void()>& work)
{
    testing::internal::CaptureStdout();
    work();
    std::istringstream output(testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);)
        lines.push_back(StripColours(line));
    return lines;
}

bool JSHarness::RunScript(CScriptEnvironment* environment, const std::string& script)
{
    bool succeeded = false;
    m_Lines = Capture(
        [&]
        {
            Strong<CMemoryStream> stream(new CMemoryStream(script.data(), script.size()));
            succeeded = environment->DoFile(stream.Get(), "test.js");
        });
    return succeeded;
}

bool JSHarness::HasLine(const std::string& line) const
{
    return std::find(m_Lines.begin(), m_Lines.end(), line) != m_Lines.end();
}

bool JSHarness::Record(CNativeState* state, int, void* userData)
{
    auto* harness = static_cast<JSHarness*>(userData);
    harness->m_pRecorded = state->m_pArguments->Clone();
    harness->m_pRecorded->Release();
    return true;
}

bool JSHarness::Give(CNativeState* state, int, void* userData)
{
    state->m_RVal.Append(static_cast<JSHarness*>(userData)->m_Give());
    return true;
}
} // namespace Zenthic3D
