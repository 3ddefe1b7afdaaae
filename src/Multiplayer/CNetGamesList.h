// The games a server knows by number, so that a client's announced game number gets its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenthic3D
{
class CNetGamesList
{
public:
    static constexpr size_t MAX_GAMES = 32;
    static constexpr size_t MAX_NAME = 31;

    // A 33rd entry is ignored; names are cut to 31 characters.
    void Register(int32_t id, const char* name);
    // The name of the first entry with that id and a name, or the empty text.
    const char* GetName(int32_t id) const;

private:
    struct tGame
    {
        int32_t m_ID;
        std::string m_Name;
    };
    std::vector<tGame> m_Games;
};
} // namespace Zenthic3D
