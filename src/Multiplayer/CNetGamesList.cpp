#include <Multiplayer/CNetGamesList.h>

#include <cstring>

namespace Zenthic3D
{
void CNetGamesList::Register(int32_t id, const char* name)
{
    if (m_Games.size() >= MAX_GAMES)
        return;
    m_Games.push_back(tGame{id, std::string(name, strnlen(name, MAX_NAME))});
}

const char* CNetGamesList::GetName(int32_t id) const
{
    for (const tGame& game : m_Games)
    {
        if (game.m_ID == id && !game.m_Name.empty())
            return game.m_Name.c_str();
    }
    return "";
}
} // namespace Zenthic3D
