// Arbitrary bytes as an enumeration header: parsing must stay inside the text, stop at the first
// error and only ever define well-formed signed names.
#include <Engine/CDefineHandlers.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Strong.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
bool IsIdentifier(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
    {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}
} // namespace

// Every malformed input logs a line; with no context the log goes to the console, which would
// dominate the run. The fuzzer reports on stderr.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDefineHandlers defines;
    defines.Define("NATIVE", 1u);
    Strong<Stream> source(new CMemoryStream(data, size));
    bool parsed = defines.Process(source.Get(), "Fuzz.h");

    const std::vector<IntDefine>& list = defines.GetDefines();
    if (list.empty() || list[0].m_Name != "NATIVE" || !list[0].m_bUnsigned)
        std::abort();
    for (size_t i = 1; i < list.size(); ++i)
    {
        if (list[i].m_bUnsigned || !IsIdentifier(list[i].m_Name))
            std::abort();
    }

    // The same text gives the same result again.
    CDefineHandlers again;
    Strong<Stream> repeat(new CMemoryStream(data, size));
    if (again.Process(repeat.Get(), "Fuzz.h") != parsed || again.GetDefines().size() != list.size() - 1)
        std::abort();
    return 0;
}
