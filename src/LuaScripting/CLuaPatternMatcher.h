// One match of a Lua 5.3 pattern against a subject, as string.find, match, gmatch and gsub make it,
// on a backtracking matcher that watches the running call's time limit: Lua's own matcher runs in C
// where no hook reaches, so a pattern that backtracks without end would hold the server for good.
//
// Lives on the C stack of the library function that matches, for one subject and one pattern; the
// strings stay on that function's Lua stack meanwhile. Nothing is allocated while matching.
#pragma once

#include <lua.hpp>

#include <cstddef>

namespace Zenthic3D
{
class CLuaScripting;

class CLuaPatternMatcher
{
public:
    // As many captures as the stock matcher allows, and as deep as it nests.
    static constexpr int MAX_CAPTURES = 32;
    static constexpr int MAX_DEPTH = 200;

    CLuaPatternMatcher(lua_State* state, const char* subject, size_t subjectLength, const char* pattern,
                       size_t patternLength);

    // Whether the pattern has none of the characters that make it more than plain text.
    static bool IsPlain(const char* pattern, size_t length);
    // Where the plain `text` first occurs in the subject from `start`, or null.
    const char* FindPlain(const char* start, const char* text, size_t length);

    // Matches the pattern from `pattern` (past an anchor) at `start`, forgetting earlier captures.
    // Returns where the match ends, or null. Raises Lua errors for malformed patterns and once the
    // running call is past its time limit.
    const char* MatchAt(const char* start, const char* pattern);

    // Pushes the captures of the last match; with none, the whole match from `start` to `end` when
    // `start` is given. Returns how many values were pushed.
    int PushCaptures(const char* start, const char* end);
    // Pushes capture `index` of the last match (0 without captures: the whole match).
    void PushCapture(int index, const char* start, const char* end);
    int GetCaptureCount() const { return m_Level; }

    const char* GetSubject() const { return m_pSubject; }
    const char* GetSubjectEnd() const { return m_pSubjectEnd; }
    const char* GetPatternEnd() const { return m_pPatternEnd; }

private:
    struct Capture
    {
        const char* m_pStart;
        // A length, or one of the marks below.
        ptrdiff_t m_Length;
    };
    static constexpr ptrdiff_t CAPTURE_OPEN = -1;
    static constexpr ptrdiff_t CAPTURE_POSITION = -2;
    // What memcmp compares in about the time of one matching step.
    static constexpr size_t BYTES_PER_STEP = 64;

    const char* Match(const char* s, const char* p);
    const char* MatchItems(const char* s, const char* p);
    const char* OpenCapture(const char* s, const char* p, ptrdiff_t kind);
    const char* CloseCapture(const char* s, const char* p);
    const char* MatchBalance(const char* s, const char* p);
    const char* MatchBackReference(const char* s, char digit);
    const char* MatchLongest(const char* s, const char* p, const char* itemEnd);
    const char* MatchShortest(const char* s, const char* p, const char* itemEnd);
    // Where the single-character item at `p` ends (past a set's ']' or an escape's character).
    const char* ItemEnd(const char* p) const;
    bool MatchesItem(const char* s, const char* p, const char* itemEnd) const;
    // One step of matching: every few thousand, the time limit is looked at.
    void Step()
    {
        if (--m_StepsLeft == 0)
            CheckTimeLimit();
    }
    // A comparison of `length` bytes, which may take as long as many steps.
    void Compare(size_t length)
    {
        m_StepsLeft -= static_cast<ptrdiff_t>(length / BYTES_PER_STEP);
        if (m_StepsLeft <= 0)
            CheckTimeLimit();
        Step();
    }
    void CheckTimeLimit();

    lua_State* m_pState;
    CLuaScripting* m_pMachine;
    const char* m_pSubject;
    const char* m_pSubjectEnd;
    const char* m_pPatternEnd;
    ptrdiff_t m_StepsLeft;
    int m_Depth = 0;
    int m_Level = 0;
    Capture m_rgCaptures[MAX_CAPTURES];
};
} // namespace Zenthic3D
