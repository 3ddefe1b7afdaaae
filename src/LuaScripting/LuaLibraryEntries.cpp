/*
 * Standard library entries rebuilt so that a script cannot outrun the machine's time limit or
 * reach what belongs to the host or to other resources. Most entries check their arguments, then
 * insert a stock function, kept as an upvalue, below them and call it. pcall, xpcall and
 * coroutine.resume pass through FinishProtectedCall or CallResume, which raise the time limit
 * error once the call has expired, even when the script would have caught it. The pattern entries
 * share CLuaPatternMatcher: MatchAt gives the end of a match at one start or null, and
 * PushCaptures pushes the results.
 */
#include <LuaScripting/CLuaPatternMatcher.h>
#include <LuaScripting/CLuaScriptEnvironment.h>
#include <LuaScripting/CLuaScripting.h>
#include <LuaScripting/LuaClassTables.h>
#include <LuaScripting/LuaLibraryEntries.h>

#include <cctype>
#include <cstring>

namespace Zenthic3D
{
namespace LuaLibraryEntries
{
namespace
{
// How often MoveElements looks at the time limit.
constexpr lua_Integer MOVES_PER_CHECK = 1024;

// Both the direct return of ProtectedCall and ProtectedCallWithHandler and their continuation
// after a yield end here. `extra` counts the slots below the pushed true: 0 for pcall, and 2 for
// xpcall (f and the handler closure).
int FinishProtectedCall(lua_State* state, int status, lua_KContext extra)
{
    CLuaScripting* machine = CLuaScripting::FromState(state);
    // Checked first, so an expired call cannot be caught by the script and go on.
    if (machine->HasCallExpired())
        return machine->RaiseTimeLimitError(state, 1);
    // LUA_YIELD reaches a continuation when the callee yielded and was resumed without error, so
    // it counts as success. On error the stack is `true, error`, and the two values pushed here
    // become the results `false, error`.
    if (status != LUA_OK && status != LUA_YIELD)
    {
        lua_pushboolean(state, 0);
        lua_pushvalue(state, -2);
        return 2;
    }
    // The true pushed before the function, then its results.
    return lua_gettop(state) - static_cast<int>(extra);
}

// The message handler xpcall installs: upvalue the script's handler, which is left out once the call
// is past its time limit (after an error raised by a hook, Lua runs the handler with hooks off).
int HandleError(lua_State* state)
{
    // The handler would run with hooks off and no limit, so the error object on top is returned
    // unchanged.
    if (CLuaScripting::FromState(state)->HasCallExpired())
        return 1;
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    // The script's handler, now at slot 1, gets every value the handler received and gives one
    // result.
    lua_call(state, lua_gettop(state) - 1, 1);
    return 1;
}

// Calls the stock resume (at `resume`) with the stack as its arguments, `thread` running meanwhile.
// Leaves only its results.
int CallResume(lua_State* state, lua_State* thread, int resume)
{
    CLuaScripting* machine = CLuaScripting::FromState(state);
    if (machine->HasCallExpired())
        return machine->RaiseTimeLimitError(state, 1);
    lua_pushvalue(state, resume);
    lua_insert(state, 1);
    // Protected, so that whatever happens the switch back is reported before an error goes on.
    lua_State* previous = machine->SwitchThread(thread);
    // The switch is made before the call and undone after it, so the machine knows which thread
    // runs.
    int status = lua_pcall(state, lua_gettop(state) - 1, LUA_MULTRET, 0);
    machine->SwitchThread(previous);
    // The resumed thread may have used up the time while it ran.
    if (machine->HasCallExpired())
        return machine->RaiseTimeLimitError(state, 1);
    // An error raised by the stock resume itself is raised again only now, once the previous
    // thread is restored.
    if (status != LUA_OK)
        return lua_error(state);
    return lua_gettop(state);
}

// Upvalues: the coroutine and the stock resume. The coroutine goes in as resume's first argument.
int CallWrapped(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    int count = CallResume(state, lua_tothread(state, lua_upvalueindex(1)), lua_upvalueindex(2));
    // On success, returning count - 1 values drops the leading true.
    if (lua_toboolean(state, 1))
        return count - 1;
    // As the stock wrap: the error goes on, a text one prefixed with where the wrapper was called.
    if (lua_type(state, 2) == LUA_TSTRING)
    {
        luaL_where(state, 1);
        lua_insert(state, -2);
        lua_concat(state, 2);
    }
    return lua_error(state);
}

// As the stock table functions accept: a table, or a value with the metamethod `field`.
void CheckTableLike(lua_State* state, int index, const char* field)
{
    // A real table passes without a metatable lookup.
    if (lua_type(state, index) == LUA_TTABLE)
        return;
    if (luaL_getmetafield(state, index, field) != LUA_TNIL)
    {
        // luaL_getmetafield pushed the metamethod, which is not needed here.
        lua_pop(state, 1);
        return;
    }
    // Neither a table nor the metamethod, so this raises the usual "table expected" argument
    // error.
    luaL_checktype(state, index, LUA_TTABLE);
}

// Where a search begins: a position as the string library reads it (negative counts from the end),
// at least 1. Past the end plus one, nothing can match.
size_t StartPosition(lua_Integer position, size_t length)
{
    // Example with length 5: position -2 gives 5 - 2 + 1 = 4. Position -6 gives 0, which is then
    // clamped to 1.
    if (position < 0)
        position = static_cast<lua_Unsigned>(-(position + 1)) >= length
                       ? 0
                       : static_cast<lua_Integer>(length) + position + 1;
    // A positive position is kept even past the end: position 9 on length 5 stays 9, and
    // FindOrMatch answers nil.
    return position < 1 ? 1 : static_cast<size_t>(position);
}

int FindOrMatch(lua_State* state, bool find)
{
    size_t subjectLength = 0, patternLength = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectLength);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    size_t start = StartPosition(luaL_optinteger(state, 3, 1), subjectLength);
    // start equal to length + 1 is still tried, since an empty pattern matches there.
    if (start > subjectLength + 1)
    {
        lua_pushnil(state);
        return 1;
    }
    CLuaPatternMatcher matcher(state, subject, subjectLength, pattern, patternLength);
    // A plain search also serves patterns without special characters. Example: "bc" in "abcd" is
    // found at offset 1, which gives 2 and 1 + 2 = 3.
    if (find && (lua_toboolean(state, 4) || CLuaPatternMatcher::IsPlain(pattern, patternLength)))
    {
        const char* found = matcher.FindPlain(subject + start - 1, pattern, patternLength);
        if (!found)
        {
            lua_pushnil(state);
            return 1;
        }
        lua_pushinteger(state, found - subject + 1);
        lua_pushinteger(state, found - subject + patternLength);
        return 2;
    }
    // A leading '^' is not part of the pattern: it restricts the loop below to one start.
    bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored)
        ++pattern;
    // Every start up to the subject's end itself, where an empty match may still be found.
    for (const char* s = subject + start - 1;; ++s)
    {
        const char* end = matcher.MatchAt(s, pattern);
        if (end)
        {
            if (!find)
                return matcher.PushCaptures(s, end);
            lua_pushinteger(state, s - subject + 1);
            // end points one past the match, so end - subject is its 1-based last position.
            lua_pushinteger(state, end - subject);
            return 2 + matcher.PushCaptures(nullptr, nullptr);
        }
        if (anchored || s == matcher.GetSubjectEnd())
            break;
    }
    lua_pushnil(state);
    return 1;
}

// How far the iterator of gmatch has come, kept as its third upvalue.
struct EachMatchProgress
{
    // Byte offset where the next search begins.
    size_t m_Next;
    // Where the last match ended: an empty match there is not reported again.
    size_t m_LastEnd;
};
// No offset equals it, so an empty match at offset 0 is still reported.
constexpr size_t NO_MATCH_YET = static_cast<size_t>(-1);

// The iterator gmatch returns: upvalues the subject, the pattern and an EachMatchProgress.
int NextMatch(lua_State* state)
{
    size_t subjectLength = 0, patternLength = 0;
    const char* subject = lua_tolstring(state, lua_upvalueindex(1), &subjectLength);
    const char* pattern = lua_tolstring(state, lua_upvalueindex(2), &patternLength);
    auto* progress = static_cast<EachMatchProgress*>(lua_touserdata(state, lua_upvalueindex(3)));
    CLuaPatternMatcher matcher(state, subject, subjectLength, pattern, patternLength);
    for (size_t start = progress->m_Next; start <= subjectLength; ++start)
    {
        const char* end = matcher.MatchAt(subject + start, pattern);
        // Example: "a*" on "baa" yields "" at 0 and then "aa" ending at 3. The next call skips the
        // empty match at 3, since it equals m_LastEnd, and ends the iteration.
        if (end && static_cast<size_t>(end - subject) != progress->m_LastEnd)
        {
            progress->m_Next = progress->m_LastEnd = end - subject;
            return matcher.PushCaptures(subject + start, end);
        }
    }
    return 0;
}

// gsub's replacement text (at stack slot 3) for one match: "%0" to "%9" name the match and its
// captures, "%%" a percent sign.
void AddReplacementText(CLuaPatternMatcher& matcher, luaL_Buffer* buffer, const char* start, const char* end)
{
    lua_State* state = buffer->L;
    size_t length = 0;
    // The replacement is read from argument slot 3 again for each match.
    const char* text = lua_tolstring(state, 3, &length);
    const char* textEnd = text + length;
    while (text < textEnd)
    {
        const char* escape = static_cast<const char*>(std::memchr(text, '%', textEnd - text));
        if (!escape)
        {
            luaL_addlstring(buffer, text, textEnd - text);
            return;
        }
        luaL_addlstring(buffer, text, escape - text);
        text = escape + 1;
        // A '%' at the very end gives c = 0 and falls through to the error.
        unsigned char c = text < textEnd ? static_cast<unsigned char>(*text) : 0;
        if (c == '%')
            luaL_addchar(buffer, '%');
        else if (c == '0')
            luaL_addlstring(buffer, start, end - start);
        else if (text < textEnd && std::isdigit(c))
        {
            // The digit is shifted so that "%1" asks for capture index 0. The pushed capture is
            // turned into text and the original removed, so that luaL_addvalue adds the text.
            matcher.PushCapture(c - '1', start, end);
            luaL_tolstring(state, -1, nullptr);
            lua_remove(state, -2);
            luaL_addvalue(buffer);
        }
        else
            luaL_error(state, "invalid use of '%c' in replacement string", '%');
        // Steps past the character that follows '%'.
        ++text;
    }
}

// Adds what replaces one match: a table's or function's false or nil keeps the match.
void AddReplacement(CLuaPatternMatcher& matcher, luaL_Buffer* buffer, const char* start, const char* end,
                    int replacementType)
{
    lua_State* state = buffer->L;
    switch (replacementType)
    {
    case LUA_TFUNCTION:
    {
        lua_pushvalue(state, 3);
        int count = matcher.PushCaptures(start, end);
        // The function gets every capture of the match and gives one result.
        lua_call(state, count, 1);
        break;
    }
    case LUA_TTABLE:
        // The table is indexed by capture 0, the one "%1" would name.
        matcher.PushCapture(0, start, end);
        lua_gettable(state, 3);
        break;
    default:
        AddReplacementText(matcher, buffer, start, end);
        return;
    }
    // false or nil keeps the matched text unchanged.
    if (!lua_toboolean(state, -1))
    {
        lua_pop(state, 1);
        lua_pushlstring(state, start, end - start);
    }
    else if (!lua_isstring(state, -1))
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    luaL_addvalue(buffer);
}
} // namespace

int GetMetatable(lua_State* state)
{
    luaL_checkany(state, 1);
    switch (lua_type(state, 1))
    {
    case LUA_TSTRING:
        lua_pushvalue(state, lua_upvalueindex(1));
        return 1;
    case LUA_TTABLE:
        // A __metatable field, when present, hides the real metatable, as in the stock function.
        // luaL_getmetafield pushes nothing when the field is absent, so the metatable itself is
        // returned.
        if (!lua_getmetatable(state, 1))
            lua_pushnil(state);
        else
            luaL_getmetafield(state, 1, "__metatable");
        return 1;
    case LUA_TUSERDATA:
        if (CLuaScripting::FromState(state)->IsObjectUserData(state, 1))
        {
            // The metatable of an instance is its class table, which is turned into the
            // environment's proxy from upvalue 2.
            lua_getmetatable(state, 1);
            LuaClassTables::PushProxy(state, lua_upvalueindex(2), -1);
            return 1;
        }
        lua_pushnil(state);
        return 1;
    default:
        lua_pushnil(state);
        return 1;
    }
}

int CollectGarbage(lua_State* state)
{
    static const char* const OPTIONS[] = {"collect", "count", "step", "isrunning", nullptr};
    // Any other option name raises an argument error, and a missing option reads as "collect".
    luaL_checkoption(state, 1, "collect", OPTIONS);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

int IndexString(lua_State* state)
{
    lua_settop(state, 2);
    CLuaScriptEnvironment* environment = CLuaScripting::FromState(state)->CurrentEnvironment();
    if (!environment || !environment->PushStringMetatable(state))
    {
        // No environment string metatable: the key is looked up raw in the machine's string
        // library.
        lua_rawget(state, lua_upvalueindex(1));
        return 1;
    }
    // As Lua reads a metamethod: raw from the metatable, then followed as a function or a table.
    lua_pushliteral(state, "__index");
    // rawget replaces "__index" with its value, at slot 4.
    switch (lua_rawget(state, 3))
    {
    case LUA_TNIL:
        return 1;
    case LUA_TFUNCTION:
        lua_pushvalue(state, 1);
        lua_pushvalue(state, 2);
        lua_call(state, 2, 1);
        return 1;
    default:
        // A table __index is read with lua_gettable, so its own metamethods apply.
        lua_pushvalue(state, 2);
        lua_gettable(state, -2);
        return 1;
    }
}

int SetMetatable(lua_State* state)
{
    lua_pushliteral(state, "__gc");
    // rawget pops the "__gc" key only when slot 2 holds a table, and lua_settop below discards
    // what is left either way.
    if (lua_type(state, 2) == LUA_TTABLE && lua_rawget(state, 2) != LUA_TNIL)
        return luaL_error(state, "cannot set a metatable with __gc: finalisers are not available to scripts");
    lua_settop(state, 2);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 2, 1);
    return 1;
}

int ProtectedCall(lua_State* state)
{
    luaL_checkany(state, 1);
    lua_pushboolean(state, 1);
    // The true placed below f stays as the first result. The argument count, gettop - 2, leaves
    // out both the true and f.
    lua_insert(state, 1);
    int status = lua_pcallk(state, lua_gettop(state) - 2, LUA_MULTRET, 0, 0, FinishProtectedCall);
    return FinishProtectedCall(state, status, 0);
}

int ProtectedCallWithHandler(lua_State* state)
{
    // Arguments are f, handler, then count - 2 arguments for f.
    int count = lua_gettop(state);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_pushvalue(state, 2);
    // The script's handler is wrapped in HandleError, so an expired call skips it.
    lua_pushcclosure(state, HandleError, 1);
    lua_replace(state, 2);
    // f, handler, true, f, arguments...
    lua_pushboolean(state, 1);
    lua_pushvalue(state, 1);
    lua_rotate(state, 3, 2);
    // The message handler is at slot 2, and 2 is passed as the context for FinishProtectedCall.
    int status = lua_pcallk(state, count - 2, LUA_MULTRET, 2, 2, FinishProtectedCall);
    return FinishProtectedCall(state, status, 2);
}

int ResumeCoroutine(lua_State* state)
{
    lua_State* thread = lua_tothread(state, 1);
    // lua_tothread gives null for any non-thread value.
    luaL_argcheck(state, thread, 1, "coroutine expected");
    return CallResume(state, thread, lua_upvalueindex(1));
}

int WrapCoroutine(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_settop(state, 1);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    // The stock create makes the thread, which becomes upvalue 1 of the wrapper, with the stock
    // resume as upvalue 2.
    lua_call(state, 1, 1);
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_pushcclosure(state, CallWrapped, 2);
    return 1;
}

int RepeatString(lua_State* state)
{
    size_t length = 0, separatorLength = 0;
    luaL_checklstring(state, 1, &length);
    luaL_checkinteger(state, 2);
    luaL_optlstring(state, 3, "", &separatorLength);
    // With nothing to copy, the answer is given without the stock loop. The count has still been
    // checked to be an integer.
    if (length == 0 && separatorLength == 0)
    {
        lua_pushliteral(state, "");
        return 1;
    }
    // Pads a missing separator with nil, so the stock function gets exactly three arguments.
    lua_settop(state, 3);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 3, 1);
    return 1;
}

int MoveElements(lua_State* state)
{
    lua_Integer first = luaL_checkinteger(state, 2);
    lua_Integer last = luaL_checkinteger(state, 3);
    lua_Integer target = luaL_checkinteger(state, 4);
    int destination = lua_isnoneornil(state, 5) ? 1 : 5;
    CheckTableLike(state, 1, "__index");
    CheckTableLike(state, destination, "__newindex");
    if (last >= first)
    {
        // Without these checks, last - first + 1 or target + count - 1 could overflow.
        luaL_argcheck(state, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
        lua_Integer count = last - first + 1;
        luaL_argcheck(state, target <= LUA_MAXINTEGER - count + 1, 4, "destination wrap around");
        // Backwards when the ranges overlap with the destination after the source.
        bool forwards = target > last || target <= first ||
                        (destination != 1 && !lua_compare(state, 1, destination, LUA_OPEQ));
        CLuaScripting* machine = CLuaScripting::FromState(state);
        for (lua_Integer i = 0; i < count; ++i)
        {
            // Checked at i = 0 and then every MOVES_PER_CHECK moves.
            if (i % MOVES_PER_CHECK == 0 && machine->HasCallExpired())
                return machine->RaiseTimeLimitError(state, 1);
            lua_Integer offset = forwards ? i : count - 1 - i;
            // lua_geti and lua_seti honour __index and __newindex, as CheckTableLike allowed.
            lua_geti(state, 1, first + offset);
            lua_seti(state, destination, target + offset);
        }
    }
    lua_pushvalue(state, destination);
    return 1;
}

int FindPattern(lua_State* state)
{
    return FindOrMatch(state, true);
}

int MatchPattern(lua_State* state)
{
    return FindOrMatch(state, false);
}

int MatchEach(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    // Subject and pattern, both checked as strings, become upvalues 1 and 2, and the progress
    // userdata becomes upvalue 3.
    lua_settop(state, 2);
    auto* progress = static_cast<EachMatchProgress*>(lua_newuserdata(state, sizeof(EachMatchProgress)));
    *progress = {0, NO_MATCH_YET};
    lua_pushcclosure(state, NextMatch, 3);
    return 1;
}

int SubstitutePattern(lua_State* state)
{
    size_t subjectLength = 0, patternLength = 0;
    const char* subject = luaL_checklstring(state, 1, &subjectLength);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    int replacementType = lua_type(state, 3);
    // By default every start position can match once: "abc" gives 4.
    lua_Integer maxCount = luaL_optinteger(state, 4, static_cast<lua_Integer>(subjectLength) + 1);
    luaL_argcheck(state,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    CLuaPatternMatcher matcher(state, subject, subjectLength, pattern, patternLength);
    bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored)
        ++pattern;
    luaL_Buffer result;
    luaL_buffinit(state, &result);
    const char* s = subject;
    const char* subjectEnd = matcher.GetSubjectEnd();
    const char* lastEnd = nullptr;
    lua_Integer count = 0;
    while (count < maxCount)
    {
        const char* end = matcher.MatchAt(s, pattern);
        // An empty match right where the previous match ended is skipped. Example: "x*" with "-"
        // on "abc" gives "-a-b-c-" and a count of 4.
        if (end && end != lastEnd)
        {
            ++count;
            AddReplacement(matcher, &result, s, end, replacementType);
            s = lastEnd = end;
        }
        else if (s < subjectEnd)
            luaL_addchar(&result, *s++);
        else
            break;
        // An anchored pattern gets a single attempt at the subject's start.
        if (anchored)
            break;
    }
    // Whatever the loop did not reach is copied unchanged.
    luaL_addlstring(&result, s, subjectEnd - s);
    luaL_pushresult(&result);
    lua_pushinteger(state, count);
    return 2;
}
} // namespace LuaLibraryEntries
} // namespace Zenthic3D
