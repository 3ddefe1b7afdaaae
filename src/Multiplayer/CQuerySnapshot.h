// What the query protocol reports about the server, copied from live state once per frame so that
// answering a query never touches it. One fixed-size block: refreshing it allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class CQuerySnapshot
{
public:
    static constexpr size_t MAX_TEXT = 255;
    static constexpr size_t MAX_ENTRIES = 256;
    static constexpr const char* GAME_NAME = "Grand Theft Auto: Vorn";

    struct tPlayer
    {
        uint8_t m_Index;
        char m_szName[MAX_TEXT + 1];
    };

    struct tRule
    {
        char m_szName[MAX_TEXT + 1];
        char m_szValue[MAX_TEXT + 1];
    };

    // Every number zero, every text empty, no players, no rules.
    CQuerySnapshot();

    // Texts longer than MAX_TEXT bytes are cut.
    void SetGame(uint8_t game) { m_Game = game; }
    void SetGameName(const char* name);
    void SetPassworded(bool passworded) { m_bPassworded = passworded; }
    void SetServerName(const char* name);
    void SetGameMode(const char* mode);
    void SetMapName(const char* name);
    void SetPlayerCount(uint8_t count) { m_PlayerCount = count; }
    void SetPlayerLimit(uint8_t limit) { m_PlayerLimit = limit; }
    void ClearPlayers() { m_PlayerEntries = 0; }
    // False when MAX_ENTRIES players are listed already.
    bool AddPlayer(uint8_t index, const char* name);
    void ClearRules() { m_RuleEntries = 0; }
    // False when MAX_ENTRIES rules are listed already.
    bool AddRule(const char* name, const char* value);

    uint8_t GetGame() const { return m_Game; }
    const char* GetGameName() const { return m_szGameName; }
    bool IsPassworded() const { return m_bPassworded; }
    const char* GetServerName() const { return m_szServerName; }
    const char* GetGameMode() const { return m_szGameMode; }
    const char* GetMapName() const { return m_szMapName; }
    uint8_t GetPlayerCount() const { return m_PlayerCount; }
    uint8_t GetPlayerLimit() const { return m_PlayerLimit; }
    uint64_t GetPlayerEntries() const { return m_PlayerEntries; }
    const tPlayer& GetPlayer(size_t entry) const { return m_Players[entry]; }
    uint64_t GetRuleEntries() const { return m_RuleEntries; }
    const tRule& GetRule(size_t entry) const { return m_Rules[entry]; }

private:
    uint8_t m_Game = 0;
    char m_szGameName[MAX_TEXT + 1] = {};
    bool m_bPassworded = false;
    char m_szServerName[MAX_TEXT + 1] = {};
    char m_szGameMode[MAX_TEXT + 1] = {};
    char m_szMapName[MAX_TEXT + 1] = {};
    uint8_t m_PlayerCount = 0;
    uint8_t m_PlayerLimit = 0;
    uint64_t m_PlayerEntries = 0;
    tPlayer m_Players[MAX_ENTRIES] = {};
    uint64_t m_RuleEntries = 0;
    tRule m_Rules[MAX_ENTRIES] = {};
};
} // namespace Zenthic3D
