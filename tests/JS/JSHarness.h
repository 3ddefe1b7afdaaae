// Runs JavaScript in an environment of a real machine over the resource manager's registry, with a
// native that records what scripts hand it and natives that give scripts chosen engine values.
#pragma once

#include <JSScripting/CJSScriptEnvironment.h>
#include <JSScripting/CJSScripting.h>
#include <Scripting/CResourceMgr.h>

#include <Engine/CArgumentArray.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Zenthic3D
{
class JSHarness : public testing::Test
{
protected:
    JSHarness();
    ~JSHarness() override;

    // Runs the script in the fixture's environment; the log lines it produced are kept in m_Lines.
    bool Run(const std::string& script) { return RunScript(m_pEnvironment, script); }
    // The same in another environment of the machine.
    bool RunScript(CScriptEnvironment* environment, const std::string& script);
    bool HasLine(const std::string& line) const;
    // The values the last call of record() received.
    const CArgumentArray& Recorded() const { return *m_pRecorded; }
    // give() returns what the function makes; set before the script runs.
    void SetGiven(std::function<CArgument*()> make) { m_Give = std::move(make); }
    // Logs start capture; every line logged until the end of the scope lands in m_Lines.
    std::vector<std::string> Capture(const std::function<void()>& work);

    CResourceMgr m_ResourceMgr;
    CJSScripting m_JS{&m_ResourceMgr.GetScripting()};
    CJSScriptEnvironment* m_pEnvironment = nullptr;
    std::vector<std::string> m_Lines;

private:
    static bool Record(CNativeState* state, int argumentCount, void* userData);
    static bool Give(CNativeState* state, int argumentCount, void* userData);

    Strong<CArgumentArray> m_pRecorded{new CArgumentArray()};
    std::function<CArgument*()> m_Give;
};
} // namespace Zenthic3D
