#include <Engine/CDefineHandlers.h>

#include <Engine/CSourceCodeParser.h>

namespace Zenthic3D
{
void CDefineHandlers::Define(const char* name, int32_t value)
{
    m_Defines.push_back(IntDefine{name, false, static_cast<uint32_t>(value)});
}

void CDefineHandlers::Define(const char* name, uint32_t value)
{
    m_Defines.push_back(IntDefine{name, true, value});
}

bool CDefineHandlers::Process(Stream* stream, const char* name)
{
    CSourceCodeParser parser(this);
    return parser.Assemble(stream, name);
}
} // namespace Zenthic3D
