#include <Multiplayer/CQuerySnapshot.h>

#include <cstring>

namespace Zenthic3D
{
namespace
{
void CopyText(char (&field)[CQuerySnapshot::MAX_TEXT + 1], const char* text)
{
    size_t length = text ? strnlen(text, CQuerySnapshot::MAX_TEXT) : 0;
    if (length > 0)
        memcpy(field, text, length);
    field[length] = '\0';
}
} // namespace

CQuerySnapshot::CQuerySnapshot() = default;

void CQuerySnapshot::SetGameName(const char* name)
{
    CopyText(m_szGameName, name);
}

void CQuerySnapshot::SetServerName(const char* name)
{
    CopyText(m_szServerName, name);
}

void CQuerySnapshot::SetGameMode(const char* mode)
{
    CopyText(m_szGameMode, mode);
}

void CQuerySnapshot::SetMapName(const char* name)
{
    CopyText(m_szMapName, name);
}

bool CQuerySnapshot::AddPlayer(uint8_t index, const char* name)
{
    if (m_PlayerEntries >= MAX_ENTRIES)
        return false;
    tPlayer& player = m_Players[m_PlayerEntries++];
    player.m_Index = index;
    CopyText(player.m_szName, name);
    return true;
}

bool CQuerySnapshot::AddRule(const char* name, const char* value)
{
    if (m_RuleEntries >= MAX_ENTRIES)
        return false;
    tRule& rule = m_Rules[m_RuleEntries++];
    CopyText(rule.m_szName, name);
    CopyText(rule.m_szValue, value);
    return true;
}
} // namespace Zenthic3D
