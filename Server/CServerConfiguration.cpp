#include <Server/CServerConfiguration.h>

#include <Engine/StringManager.h>

#include <cstdlib>

namespace Zenthic3D
{
CElementChunk* CServerConfiguration::Find(const char* name) const
{
    return m_pDocument->FindChunk(0, name);
}

const char* CServerConfiguration::FindText(const char* name) const
{
    CElementChunk* element = Find(name);
    if (!element)
        return nullptr;
    const char* text = element->GetValue();
    return text && *text ? text : nullptr;
}

std::string CServerConfiguration::GetTextValue(const char* name, const char* defaultValue) const
{
    const char* text = FindText(name);
    return text ? text : defaultValue;
}

long CServerConfiguration::GetIntegerValue(const char* name, long defaultValue) const
{
    const char* text = FindText(name);
    return text ? strtol(text, nullptr, 10) : defaultValue;
}

float CServerConfiguration::GetFloatValue(const char* name, float defaultValue) const
{
    const char* text = FindText(name);
    return text ? strtof(text, nullptr) : defaultValue;
}

bool CServerConfiguration::GetBoolValue(const char* name, bool defaultValue) const
{
    const char* text = FindText(name);
    bool value;
    return text && StringManager::ToBoolean(text, value) ? value : defaultValue;
}
} // namespace Zenthic3D
