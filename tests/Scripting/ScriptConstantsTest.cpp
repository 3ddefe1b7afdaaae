/*
 * Checks the table of named integer constants that DefineScriptConstants fills for scripts. SetUp
 * fills the table and indexes each entry by name, and WithPrefix returns the entries with a given
 * prefix in table order. The tests check that names are unique, that only colours are unsigned,
 * the sizes of the SDL tables, chosen values, how key codes relate to scan codes, and the order of
 * the groups.
 */
#include <Scripting/ScriptConstants.h>

#include <Engine/CDefineHandlers.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
class ScriptConstants : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DefineScriptConstants(&m_Defines);
        for (const IntDefine& define : m_Defines.GetDefines())
            m_ByName.emplace(define.m_Name, &define);
    }

    std::vector<const IntDefine*> WithPrefix(const std::string& prefix) const
    {
        std::vector<const IntDefine*> found;
        for (const IntDefine& define : m_Defines.GetDefines())
        {
            // A name shorter than the prefix compares unequal and is skipped.
            if (define.m_Name.compare(0, prefix.size(), prefix) == 0)
                found.push_back(&define);
        }
        return found;
    }

    CDefineHandlers m_Defines;
    // Points into m_Defines' own list, which stays unchanged after SetUp.
    std::map<std::string, const IntDefine*> m_ByName;
};
} // namespace

TEST_F(ScriptConstants, NamesAreUniqueAndOnlyColoursAreUnsigned)
{
    EXPECT_EQ(m_ByName.size(), m_Defines.GetDefines().size());
    for (const IntDefine& define : m_Defines.GetDefines())
        EXPECT_EQ(define.m_bUnsigned, define.m_Name.compare(0, 7, "COLOUR_") == 0) << define.m_Name;
}

TEST_F(ScriptConstants, SDLTablesHaveEveryName)
{
    // SDL_NUM_SCANCODES shares the prefix but is not a scan code.
    EXPECT_EQ(WithPrefix("SDL_SCANCODE_").size(), 243u);
    EXPECT_EQ(WithPrefix("SDLK_").size(), 236u);
}

TEST_F(ScriptConstants, Values)
{
    struct Case
    {
        const char* name;
        int64_t value;
    } cases[] = {
        {"KEYSTATE_UP", 0},
        {"KEYSTATE_BOTH", 2},
        {"SDL_SCANCODE_UNKNOWN", 0},
        {"SDL_SCANCODE_A", 4},
        {"SDL_SCANCODE_Z", 29},
        {"SDL_SCANCODE_1", 30},
        {"SDL_SCANCODE_0", 39},
        {"SDL_SCANCODE_RETURN", 40},
        {"SDL_SCANCODE_F1", 58},
        {"SDL_SCANCODE_F13", 104},
        {"SDL_SCANCODE_KP_COMMA", 133},
        {"SDL_SCANCODE_KP_00", 176},
        {"SDL_SCANCODE_LCTRL", 224},
        {"SDL_SCANCODE_MODE", 257},
        {"SDL_SCANCODE_AUDIOFASTFORWARD", 286},
        {"SDL_NUM_SCANCODES", 512},
        {"SDLK_UNKNOWN", 0},
        {"SDLK_RETURN", 13},
        {"SDLK_ESCAPE", 27},
        {"SDLK_QUOTE", 39},
        {"SDLK_BACKSLASH", 92},
        {"SDLK_a", 97},
        {"SDLK_z", 122},
        {"SDLK_DELETE", 127},
        {"SDLK_CAPSLOCK", 1073741881},
        {"SDLK_F1", 1073741882},
        {"SDLK_SLEEP", 1073742106},
        {"KMOD_NONE", 0},
        {"KMOD_RESERVED", 32768},
        {"KMOD_CTRL", 192},
        {"KMOD_SHIFT", 3},
        {"KMOD_ALT", 768},
        {"KMOD_GUI", 3072},
        {"SEEK_SET", 0},
        {"SEEK_END", 2},
        {"LOGTYPE_NONE", 0},
        {"LOGTYPE_WARN", 4},
        {"LOGTYPE_CRITICAL", 6},
        {"COLOUR_TRANSPARENT", 0},
        {"COLOUR_WHITE", 4294967295},
        {"COLOUR_SKYBLUE", 0xFF66CCFF},
        {"COLOUR_ORANGE", 0xFFFF7F00},
    };
    for (const Case& test : cases)
    {
        auto found = m_ByName.find(test.name);
        ASSERT_NE(found, m_ByName.end()) << test.name;
        EXPECT_EQ(found->second->GetValue(), test.value) << test.name;
    }
    // These names must be absent, including "SDLK_A", since letter key codes use lower-case names.
    for (const char* missing : {"SDLK_APP1", "SDLK_AUDIOREWIND", "SDLK_AUDIOFASTFORWARD",
                                "SDL_SCANCODE_SOFTLEFT", "SDLK_A", "SDLK_NONUSBACKSLASH"})
        EXPECT_EQ(m_ByName.count(missing), 0u) << missing;
}

TEST_F(ScriptConstants, KeyCodesWithoutACharacterAreTheirScanCode)
{
    // 1 << 30 is 1073741824; for example SDLK_F1 is 1073741882, which is 58 with this bit set, and
    // SDL_SCANCODE_F1 is 58.
    const int32_t scanCodeFlag = 1 << 30;
    for (const IntDefine* key : WithPrefix("SDLK_"))
    {
        int32_t value = key->GetSigned();
        if (value < scanCodeFlag)
        {
            // A key code without the bit must be a character code below 128, as with SDLK_a at 97.
            EXPECT_LT(value, 128) << key->m_Name;
            continue;
        }
        // substr(5) removes "SDLK_", so SDLK_F1 is matched with SDL_SCANCODE_F1.
        auto scanCode = m_ByName.find("SDL_SCANCODE_" + key->m_Name.substr(5));
        ASSERT_NE(scanCode, m_ByName.end()) << key->m_Name;
        EXPECT_EQ(value, scanCode->second->GetSigned() | scanCodeFlag) << key->m_Name;
    }
}

TEST_F(ScriptConstants, ScanCodesRiseInSDLOrder)
{
    std::vector<const IntDefine*> scanCodes = WithPrefix("SDL_SCANCODE_");
    // Each scan code must be strictly greater than the one before it in the list.
    for (size_t i = 1; i < scanCodes.size(); ++i)
        EXPECT_LT(scanCodes[i - 1]->GetSigned(), scanCodes[i]->GetSigned()) << scanCodes[i]->m_Name;
}

TEST_F(ScriptConstants, GroupsComeInOrder)
{
    const std::vector<IntDefine>& list = m_Defines.GetDefines();
    std::vector<std::string> groups;
    for (const IntDefine& define : list)
    {
        // The group is the text before the first '_'; SDL names are split further, into
        // "SDL_SCANCODE" for names with that 13-character prefix, while other SDL names form a
        // group of their own.
        std::string group = define.m_Name.substr(0, define.m_Name.find('_'));
        if (group == "SDL")
            group = define.m_Name.compare(0, 13, "SDL_SCANCODE_") == 0 ? "SDL_SCANCODE" : define.m_Name;
        // Only neighbouring entries merge, so a group that appears in two separate places would be
        // listed twice and fail the comparison.
        if (groups.empty() || groups.back() != group)
            groups.push_back(group);
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"KEYSTATE", "SDL_SCANCODE", "SDL_NUM_SCANCODES", "SDLK",
                                                "KMOD", "SEEK", "LOGTYPE", "COLOUR"}));
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().m_Name, "COLOUR_ORANGE");
}
