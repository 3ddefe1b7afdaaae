/*
 * Matches Lua 5.3 patterns with a recursive backtracking matcher that has limits on depth and
 * time. MatchAt resets the capture level and enters Match, which counts nesting and runs
 * MatchItems. MatchItems walks the pattern item by item and recurses only where an alternative
 * stays open: captures, '?', '*', '+' and '-'. Captures live in a fixed array whose level rises
 * when one opens and falls back when the rest fails, so after a successful match it holds that
 * match's captures for PushCaptures. Step and Compare draw on a shared budget of steps, and
 * CheckTimeLimit asks the machine whether the running call has expired.
 */
#include <LuaScripting/CLuaPatternMatcher.h>
#include <LuaScripting/CLuaScripting.h>

#include <cctype>
#include <cstring>

namespace Zenthic3D
{
namespace
{
// Steps between two looks at the time limit: a few microseconds of matching.
constexpr ptrdiff_t STEPS_PER_CHECK = 4096;

// Makes a char unsigned so the ctype calls and range comparisons get 0..255 rather than a negative
// value.
unsigned char Byte(char c)
{
    return static_cast<unsigned char>(c);
}

// `c` against the class letter of "%x". A letter that names no class stands for itself; an upper
// case one stands for the complement. Only ASCII letters name classes, so the case is folded here
// rather than by the locale.
bool MatchesClass(unsigned char c, unsigned char letter)
{
    bool upper = letter >= 'A' && letter <= 'Z';
    int member;
    // Upper case is folded by hand: for "%S" the letter 'S' becomes 's', isspace is asked, and the
    // answer is negated below.
    switch (upper ? letter - 'A' + 'a' : letter)
    {
    case 'a':
        member = std::isalpha(c);
        break;
    case 'c':
        member = std::iscntrl(c);
        break;
    case 'd':
        member = std::isdigit(c);
        break;
    case 'g':
        member = std::isgraph(c);
        break;
    case 'l':
        member = std::islower(c);
        break;
    case 'p':
        member = std::ispunct(c);
        break;
    case 's':
        member = std::isspace(c);
        break;
    case 'u':
        member = std::isupper(c);
        break;
    case 'w':
        member = std::isalnum(c);
        break;
    case 'x':
        member = std::isxdigit(c);
        break;
    // Lua 5.1's class of the zero byte, which 5.3 still accepts.
    case 'z':
        member = c == 0;
        break;
    default:
        // A letter or sign that names no class matches only itself, whatever its case, so "%."
        // matches only '.'.
        return letter == c;
    }
    // The ctype functions return any nonzero value for a member, so the result is compared with
    // zero.
    return upper ? !member : member != 0;
}

// `c` against the set "[...]" from `open` to its closing `close`.
bool MatchesSet(unsigned char c, const char* open, const char* close)
{
    bool member = true;
    const char* p = open + 1;
    if (*p == '^')
    {
        // With '^', each hit returns false and running off the end returns true.
        member = false;
        ++p;
    }
    for (; p < close; ++p)
    {
        if (*p == '%')
        {
            // Moves to the class letter; the loop's own increment then steps past it.
            ++p;
            if (MatchesClass(c, Byte(*p)))
                return member;
        }
        else if (p[1] == '-' && p + 2 < close)
        {
            // A range needs a character after '-' that comes before the ']'. In "[a-]", p + 2
            // equals close, so 'a' and '-' are matched one by one.
            if (Byte(p[0]) <= c && c <= Byte(p[2]))
                return member;
            // Skips the '-' and the range's end; the loop's increment then moves on to the next
            // element.
            p += 2;
        }
        else if (Byte(*p) == c)
            return member;
    }
    // No element hit.
    return !member;
}
} // namespace

// The subject and pattern are borrowed, not copied. The pattern's start is not kept, because
// callers hand it to MatchAt, past any anchor.
CLuaPatternMatcher::CLuaPatternMatcher(lua_State* state, const char* subject, size_t subjectLength,
                                       const char* pattern, size_t patternLength)
    : m_pState(state), m_pMachine(CLuaScripting::FromState(state)), m_pSubject(subject),
      m_pSubjectEnd(subject + subjectLength), m_pPatternEnd(pattern + patternLength),
      m_StepsLeft(STEPS_PER_CHECK)
{
}

bool CLuaPatternMatcher::IsPlain(const char* pattern, size_t length)
{
    // Any of these characters, wherever it appears, sends the pattern to the full matcher, even a
    // '$' or '-' that would there match itself.
    for (size_t i = 0; i < length; ++i)
    {
        switch (pattern[i])
        {
        case '^':
        case '$':
        case '*':
        case '+':
        case '?':
        case '.':
        case '(':
        case '[':
        case '%':
        case '-':
            return false;
        default:
            break;
        }
    }
    return true;
}

const char* CLuaPatternMatcher::FindPlain(const char* start, const char* text, size_t length)
{
    // Empty text is found at once, at `start`.
    if (length == 0)
        return start;
    // More text than subject left: it cannot occur.
    if (length > static_cast<size_t>(m_pSubjectEnd - start))
        return nullptr;
    // The last place the text could begin.
    const char* last = m_pSubjectEnd - length;
    while (start <= last)
    {
        // The memcmp below may cover the whole text, so the budget is charged for its length on
        // each candidate.
        Compare(length);
        // Only starts up to `last` are searched. For a subject of 10 bytes and text of 3, `last`
        // is subject + 7 and memchr scans 8 bytes.
        start = static_cast<const char*>(std::memchr(start, text[0], last - start + 1));
        if (!start)
            return nullptr;
        // The first byte is already known to match, so only the other length - 1 bytes are
        // compared.
        if (std::memcmp(start + 1, text + 1, length - 1) == 0)
            return start;
        ++start;
    }
    return nullptr;
}

const char* CLuaPatternMatcher::MatchAt(const char* start, const char* pattern)
{
    // Forgets captures from a previous attempt made with the same matcher.
    m_Level = 0;
    return Match(start, pattern);
}

int CLuaPatternMatcher::PushCaptures(const char* start, const char* end)
{
    // With no captures, the whole match counts as one value, but only when a start is given;
    // otherwise nothing is pushed. "(a)(b)" pushes 2.
    int count = (m_Level == 0 && start) ? 1 : m_Level;
    luaL_checkstack(m_pState, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushCapture(i, start, end);
    return count;
}

void CLuaPatternMatcher::PushCapture(int index, const char* start, const char* end)
{
    if (index >= m_Level)
    {
        // Past the last capture, only index 0 is allowed, and only when there are no captures at
        // all.
        if (index != 0)
            luaL_error(m_pState, "invalid capture index %%%d", index + 1);
        lua_pushlstring(m_pState, start, end - start);
        return;
    }
    const Capture& capture = m_rgCaptures[index];
    if (capture.m_Length == CAPTURE_OPEN)
        luaL_error(m_pState, "unfinished capture");
    // A position capture pushes a 1-based offset: one taken at subject + 4 pushes 5.
    if (capture.m_Length == CAPTURE_POSITION)
        lua_pushinteger(m_pState, capture.m_pStart - m_pSubject + 1);
    else
        lua_pushlstring(m_pState, capture.m_pStart, capture.m_Length);
}

const char* CLuaPatternMatcher::Match(const char* s, const char* p)
{
    // Every alternative left open nests one call: the bound keeps a hostile pattern off the C stack's
    // end, at the depth where the stock matcher gives up too.
    if (m_Depth == MAX_DEPTH)
        luaL_error(m_pState, "pattern too complex");
    // The depth rises only for the nested call and drops when it returns, so it counts the open
    // alternatives that are still live.
    ++m_Depth;
    const char* end = MatchItems(s, p);
    --m_Depth;
    return end;
}

const char* CLuaPatternMatcher::MatchItems(const char* s, const char* p)
{
    // Items that leave no alternative open go on in this loop; the others recurse for the rest.
    while (true)
    {
        // Each item costs one step, so a long pattern is also charged against the time limit.
        Step();
        if (p == m_pPatternEnd)
            return s;
        switch (*p)
        {
        case '(':
            // "()" is a position capture; p + 2 skips both parentheses.
            if (p + 1 < m_pPatternEnd && p[1] == ')')
                return OpenCapture(s, p + 2, CAPTURE_POSITION);
            return OpenCapture(s, p + 1, CAPTURE_OPEN);
        case ')':
            return CloseCapture(s, p + 1);
        case '$':
            // '$' anchors only as the pattern's last character. Anywhere else it falls through and
            // is matched literally.
            if (p + 1 == m_pPatternEnd)
                return s == m_pSubjectEnd ? s : nullptr;
            break;
        case '%':
            if (p + 1 == m_pPatternEnd)
                break;
            switch (p[1])
            {
            case 'b':
                s = MatchBalance(s, p + 2);
                if (!s)
                    return nullptr;
                // Skips '%', 'b' and the two delimiter characters, whose presence MatchBalance has
                // checked.
                p += 4;
                continue;
            case 'f':
            {
                p += 2;
                if (p == m_pPatternEnd || *p != '[')
                    luaL_error(m_pState, "missing '[' after '%%f' in pattern");
                const char* setEnd = ItemEnd(p);
                // The subject's ends count as the zero byte.
                unsigned char previous = s == m_pSubject ? 0 : Byte(s[-1]);
                unsigned char current = s == m_pSubjectEnd ? 0 : Byte(*s);
                // The frontier consumes nothing. It holds where the previous character is outside
                // the set and the current one inside: with "%f[%w]" on "a b" at 'b', ' ' is
                // outside and 'b' inside, so it holds.
                if (MatchesSet(previous, p, setEnd - 1) || !MatchesSet(current, p, setEnd - 1))
                    return nullptr;
                p = setEnd;
                continue;
            }
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                // "%0" reaches this too and is rejected there as index -1.
                s = MatchBackReference(s, p[1]);
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            default:
                break;
            }
            break;
        default:
            break;
        }
        // A single-character item, perhaps with a repetition.
        const char* itemEnd = ItemEnd(p);
        bool matched = MatchesItem(s, p, itemEnd);
        // At the pattern's end there is no repetition, so the default branch applies.
        char repetition = itemEnd < m_pPatternEnd ? *itemEnd : '\0';
        switch (repetition)
        {
        case '?':
            if (matched)
            {
                // The longer choice is tried first; if the rest fails, the item is skipped as if
                // absent.
                const char* end = Match(s + 1, itemEnd + 1);
                if (end)
                    return end;
            }
            p = itemEnd + 1;
            continue;
        case '+':
            // One occurrence is required, so the longest run starts one character further on.
            return matched ? MatchLongest(s + 1, p, itemEnd) : nullptr;
        case '*':
            if (matched)
                return MatchLongest(s, p, itemEnd);
            // Zero repetitions: the item and its repetition sign are skipped.
            p = itemEnd + 1;
            continue;
        case '-':
            if (matched)
                return MatchShortest(s, p, itemEnd);
            p = itemEnd + 1;
            continue;
        default:
            if (!matched)
                return nullptr;
            // A plain item consumes exactly one character and leaves no alternative.
            ++s;
            p = itemEnd;
            continue;
        }
    }
}

const char* CLuaPatternMatcher::OpenCapture(const char* s, const char* p, ptrdiff_t kind)
{
    if (m_Level == MAX_CAPTURES)
        luaL_error(m_pState, "too many captures");
    m_rgCaptures[m_Level] = {s, kind};
    // The level rises before the rest is matched, so back-references later in the pattern see this
    // capture. On failure it falls back, so another alternative does not inherit it.
    ++m_Level;
    const char* end = Match(s, p);
    if (!end)
        --m_Level;
    return end;
}

const char* CLuaPatternMatcher::CloseCapture(const char* s, const char* p)
{
    int index = m_Level - 1;
    // Searches down for the innermost capture still open, skipping closed and position captures.
    // In "(a(b)c)", the second ')' finds index 1 closed and closes index 0.
    while (index >= 0 && m_rgCaptures[index].m_Length != CAPTURE_OPEN)
        --index;
    if (index < 0)
        luaL_error(m_pState, "invalid pattern capture");
    // The length is set before the rest is matched so back-references can use it. On failure it is
    // reopened, so another alternative can close it elsewhere.
    m_rgCaptures[index].m_Length = s - m_rgCaptures[index].m_pStart;
    const char* end = Match(s, p);
    if (!end)
        m_rgCaptures[index].m_Length = CAPTURE_OPEN;
    return end;
}

const char* CLuaPatternMatcher::MatchBalance(const char* s, const char* p)
{
    // `p` must still hold both delimiters.
    if (m_pPatternEnd - p < 2)
        luaL_error(m_pState, "malformed pattern (missing arguments to '%%b')");
    if (s == m_pSubjectEnd || *s != p[0])
        return nullptr;
    // The closing character is looked for first, so that "%b''" pairs quotes.
    int open = 1;
    // For "%b()" on "(a(b))c", the count goes 1, 2, 1, 0 and the match ends just past the last
    // ')'.
    for (++s; s < m_pSubjectEnd; ++s)
    {
        Step();
        if (*s == p[1])
        {
            if (--open == 0)
                return s + 1;
        }
        else if (*s == p[0])
            ++open;
    }
    return nullptr;
}

const char* CLuaPatternMatcher::MatchBackReference(const char* s, char digit)
{
    // '1' names index 0.
    int index = digit - '1';
    if (index < 0 || index >= m_Level || m_rgCaptures[index].m_Length == CAPTURE_OPEN)
        luaL_error(m_pState, "invalid capture index %%%d", index + 1);
    // A position capture has no text to repeat: it matches nothing, as in stock Lua.
    ptrdiff_t length = m_rgCaptures[index].m_Length;
    // A position capture's length is negative, so it fails here. Too little subject left also
    // fails without comparing.
    if (length < 0 || m_pSubjectEnd - s < length)
        return nullptr;
    Compare(length);
    if (std::memcmp(m_rgCaptures[index].m_pStart, s, length) != 0)
        return nullptr;
    return s + length;
}

const char* CLuaPatternMatcher::MatchLongest(const char* s, const char* p, const char* itemEnd)
{
    // First counts how far the item can reach; each character costs a step.
    ptrdiff_t count = 0;
    while (MatchesItem(s + count, p, itemEnd))
    {
        Step();
        ++count;
    }
    // Then back off one character at a time until the rest matches.
    for (;; --count)
    {
        // For "a*b" on "aaac", the count is 3 and the rest is tried at offsets 3, 2, 1 and 0. All
        // fail, so the result is null.
        const char* end = Match(s + count, itemEnd + 1);
        if (end)
            return end;
        // Zero repetitions were tried before this check, so they count as a choice too.
        if (count == 0)
            return nullptr;
    }
}

const char* CLuaPatternMatcher::MatchShortest(const char* s, const char* p, const char* itemEnd)
{
    while (true)
    {
        // The rest is tried before each further character is consumed, so the shortest run that
        // lets the rest match wins.
        const char* end = Match(s, itemEnd + 1);
        if (end)
            return end;
        if (!MatchesItem(s, p, itemEnd))
            return nullptr;
        ++s;
    }
}

const char* CLuaPatternMatcher::ItemEnd(const char* p) const
{
    // Steps past the item's first character.
    switch (*p++)
    {
    case '%':
        if (p == m_pPatternEnd)
            luaL_error(m_pState, "malformed pattern (ends with '%%')");
        // Past the escaped character.
        return p + 1;
    case '[':
        if (p < m_pPatternEnd && *p == '^')
            ++p;
        // The first character belongs to the set even when it is ']'.
        do
        {
            if (p == m_pPatternEnd)
                luaL_error(m_pState, "malformed pattern (missing ']')");
            // An escape consumes the next character too, so "%]" does not close the set.
            if (*p++ == '%' && p < m_pPatternEnd)
                ++p;
        } while (p == m_pPatternEnd || *p != ']');
        return p + 1;
    default:
        return p;
    }
}

bool CLuaPatternMatcher::MatchesItem(const char* s, const char* p, const char* itemEnd) const
{
    // The subject's end matches no single-character item.
    if (s == m_pSubjectEnd)
        return false;
    unsigned char c = Byte(*s);
    switch (*p)
    {
    case '.':
        return true;
    case '%':
        return MatchesClass(c, Byte(p[1]));
    case '[':
        // itemEnd - 1 is the set's closing ']'.
        return MatchesSet(c, p, itemEnd - 1);
    default:
        return Byte(*p) == c;
    }
}

void CLuaPatternMatcher::CheckTimeLimit()
{
    // The budget is refilled before the machine is asked, which also clears any negative balance
    // Compare left. The next check then comes a full STEPS_PER_CHECK steps later.
    m_StepsLeft = STEPS_PER_CHECK;
    if (m_pMachine->HasCallExpired())
        m_pMachine->RaiseTimeLimitError(m_pState, 1);
}
} // namespace Zenthic3D
