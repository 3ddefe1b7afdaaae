#include <LuaScripting/CLuaScriptEnvironment.h>
#include <LuaScripting/CLuaScripting.h>
#include <LuaScripting/LuaClassTables.h>
#include <LuaScripting/LuaLibraryEntries.h>

#include <Engine/CDefineHandlers.h>
#include <Engine/CScripting.h>
#include <Engine/Context.h>
#include <Engine/Stream.h>

#include <string>

namespace Zenthic3D
{
namespace
{
constexpr size_t READ_BLOCK_SIZE = 512;
// The stack slot where load keeps the piece its reader function returned last.
constexpr int READER_PIECE_SLOT = 5;

// getmetatable is the environment's own (see Fill).
const char* const BASE_ENTRIES[] = {"assert", "collectgarbage", "error",        "ipairs",   "next",
                                    "pairs",  "pcall",          "rawequal",     "rawlen",   "rawget",
                                    "rawset", "select",         "setmetatable", "tonumber", "tostring",
                                    "xpcall", "type",           "_VERSION",     nullptr};
const char* const STRING_ENTRIES[] = {"byte", "char",  "dump",  "find",     "format", "gmatch",
                                      "gsub", "len",   "lower", "match",    "rep",    "reverse",
                                      "sub",  "upper", "pack",  "packsize", "unpack", nullptr};
const char* const TABLE_ENTRIES[] = {"concat", "insert", "pack", "unpack", "remove", "move", "sort", nullptr};
const char* const MATH_ENTRIES[] = {
    "abs",  "acos", "asin", "atan", "ceil", "cos",        "deg",        "exp",        "tointeger", "floor",
    "fmod", "ult",  "log",  "max",  "min",  "modf",       "random",     "randomseed", "rad",       "sin",
    "sqrt", "tan",  "type", "pi",   "huge", "maxinteger", "mininteger", nullptr};
// No "exit": a resource must not be able to end the server's process. No "setlocale": the locale is
// the process's, and changes how the server itself formats and reads numbers.
const char* const OS_ENTRIES[] = {"clock", "date", "difftime", "time", nullptr};
// The rest of debug reaches the registry (every environment and library), upvalues, locals, user
// values, hooks and metatables, or reads standard input.
const char* const DEBUG_ENTRIES[] = {"traceback", nullptr};
const char* const UTF8_ENTRIES[] = {"char", "charpattern", "codepoint", "codes", "len", "offset", nullptr};
const char* const COROUTINE_ENTRIES[] = {"create", "resume", "running",     "status",
                                         "wrap",   "yield",  "isyieldable", nullptr};
// No "input" and "output": given a file name they open any file of the host, as "open" would. No
// "read" and "stdin": standard input is the server's console, and reading it blocks the server.
const char* const IO_ENTRIES[] = {"close", "flush", "type", "write", "stdout", "stderr", nullptr};

struct Library
{
    const char* m_pszName;
    const char* const* m_ppszEntries;
};

// Entries whose stock form a resource must not have, and what stands in for them.
struct Replacement
{
    // Null for the base library.
    const char* m_pszLibrary;
    const char* m_pszName;
    lua_CFunction m_Function;
    // Pristine entries of the same library the replacement calls, as its upvalues.
    const char* m_rgpszStock[2];
};

const Replacement REPLACEMENTS[] = {
    {nullptr, "collectgarbage", LuaLibraryEntries::CollectGarbage, {"collectgarbage", nullptr}},
    {nullptr, "setmetatable", LuaLibraryEntries::SetMetatable, {"setmetatable", nullptr}},
    {nullptr, "pcall", LuaLibraryEntries::ProtectedCall, {nullptr, nullptr}},
    {nullptr, "xpcall", LuaLibraryEntries::ProtectedCallWithHandler, {nullptr, nullptr}},
    {"coroutine", "resume", LuaLibraryEntries::ResumeCoroutine, {"resume", nullptr}},
    {"coroutine", "wrap", LuaLibraryEntries::WrapCoroutine, {"create", "resume"}},
    {"string", "rep", LuaLibraryEntries::RepeatString, {"rep", nullptr}},
    {"table", "move", LuaLibraryEntries::MoveElements, {nullptr, nullptr}},
};

const Library LIBRARIES[] = {{"string", STRING_ENTRIES},       {"table", TABLE_ENTRIES},
                             {"math", MATH_ENTRIES},           {"os", OS_ENTRIES},
                             {"debug", DEBUG_ENTRIES},         {"utf8", UTF8_ENTRIES},
                             {"coroutine", COROUTINE_ENTRIES}, {"io", IO_ENTRIES}};

void CopyEntries(lua_State* state, int source, int destination, const char* const* names)
{
    for (; *names; ++names)
    {
        lua_getfield(state, source, *names);
        lua_setfield(state, destination, *names);
    }
}

void LogScriptError(lua_State* state)
{
    const char* message = lua_tostring(state, -1);
    GLogMessage(LOG_ERROR, "SCRIPT ERROR: %s", message ? message : "(error object is not a string)");
    lua_pop(state, 1);
}

// Makes the loaded function below the stack top run with the top value as its _ENV.
void SetEnvironment(lua_State* state)
{
    if (!lua_setupvalue(state, -2, 1))
        lua_pop(state, 1);
}

struct StreamReader
{
    Stream* m_pStream;
    char m_Buffer[READ_BLOCK_SIZE];
};

const char* ReadStream(lua_State*, void* data, size_t* size)
{
    auto* reader = static_cast<StreamReader*>(data);
    *size = reader->m_pStream->Read(reader->m_Buffer, sizeof(reader->m_Buffer));
    return *size ? reader->m_Buffer : nullptr;
}

// Calls load's reader function for the next piece; nil or an empty string ends the chunk.
const char* ReadPiece(lua_State* state, void*, size_t* size)
{
    luaL_checkstack(state, 2, "too many nested functions");
    lua_pushvalue(state, 1);
    lua_call(state, 0, 1);
    if (lua_isnil(state, -1))
    {
        lua_pop(state, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(state, -1))
        luaL_error(state, "reader function must return a string");
    lua_replace(state, READER_PIECE_SLOT);
    return lua_tolstring(state, READER_PIECE_SLOT, size);
}

// load(chunk [, chunkname [, mode [, env]]]): text only, whatever the mode says; without env the
// loaded chunk sees the environment of the script that loaded it (the upvalue).
int Load(lua_State* state)
{
    size_t length;
    const char* text = lua_tolstring(state, 1, &length);
    bool hasEnvironment = !lua_isnone(state, 4);
    int status;
    if (text)
    {
        const char* chunkName = luaL_optstring(state, 2, text);
        status = luaL_loadbufferx(state, text, length, chunkName, "t");
    }
    else
    {
        const char* chunkName = luaL_optstring(state, 2, "=(load)");
        luaL_checktype(state, 1, LUA_TFUNCTION);
        lua_settop(state, READER_PIECE_SLOT);
        status = lua_load(state, ReadPiece, nullptr, chunkName, "t");
    }
    if (status != LUA_OK)
    {
        lua_pushnil(state);
        lua_insert(state, -2);
        return 2;
    }
    lua_pushvalue(state, hasEnvironment ? 4 : lua_upvalueindex(1));
    SetEnvironment(state);
    return 1;
}

// print(...): the arguments through the environment's tostring, joined by tabs, as one log line.
int Print(lua_State* state)
{
    int count = lua_gettop(state);
    luaL_Buffer line;
    luaL_buffinit(state, &line);
    for (int i = 1; i <= count; ++i)
    {
        if (i > 1)
            luaL_addchar(&line, '\t');
        lua_getfield(state, lua_upvalueindex(1), "tostring");
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        if (!lua_tostring(state, -1))
            return luaL_error(state, "'tostring' must return a string to 'print'");
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    GLogMessage(LOG_INFO, "%s", lua_tostring(state, -1));
    return 0;
}

void SetClosure(lua_State* state, int table, const char* name, lua_CFunction function)
{
    lua_pushvalue(state, table);
    lua_pushcclosure(state, function, 1);
    lua_setfield(state, table, name);
}
} // namespace

CLuaScriptEnvironment::CLuaScriptEnvironment(CLuaScripting* machine, const char* name)
    : m_Name(name ? name : "")
{
    lua_State* state = machine->GetState();
    luaL_checkstack(state, 12, nullptr);
    lua_newtable(state);
    int table = lua_gettop(state);
    Fill(machine, state, table);
    m_Table.Set(machine->GetLink(), state, table);
    lua_pop(state, 1);
}

void CLuaScriptEnvironment::Fill(CLuaScripting* machine, lua_State* state, int table)
{
    // The global tables are the machine's libraries: scripts never reach them, only these copies.
    lua_pushglobaltable(state);
    int globals = lua_gettop(state);
    CopyEntries(state, globals, table, BASE_ENTRIES);
    for (const Library& library : LIBRARIES)
    {
        lua_getfield(state, globals, library.m_pszName);
        lua_newtable(state);
        CopyEntries(state, -2, lua_gettop(state), library.m_ppszEntries);
        lua_setfield(state, table, library.m_pszName);
        lua_pop(state, 1);
    }
    const LuaMachineLink& link = machine->GetLink();
    // Strings look their methods up through this: what a resource adds to or changes in its string
    // library stays with its own strings.
    lua_createtable(state, 0, 1);
    int stringMetatable = lua_gettop(state);
    lua_getfield(state, table, "string");
    lua_setfield(state, stringMetatable, "__index");
    m_StringMetatable.Set(link, state, stringMetatable);
    lua_newtable(state);
    int proxies = lua_gettop(state);
    m_ClassProxies.Set(link, state, proxies);
    lua_pushvalue(state, stringMetatable);
    lua_pushvalue(state, proxies);
    lua_pushcclosure(state, LuaLibraryEntries::GetMetatable, 2);
    lua_setfield(state, table, "getmetatable");
    for (const Replacement& replacement : REPLACEMENTS)
    {
        if (replacement.m_pszLibrary)
        {
            lua_getfield(state, globals, replacement.m_pszLibrary);
            lua_getfield(state, table, replacement.m_pszLibrary);
        }
        else
        {
            lua_pushvalue(state, globals);
            lua_pushvalue(state, table);
        }
        int upvalues = 0;
        for (const char* stock : replacement.m_rgpszStock)
        {
            if (stock)
                lua_getfield(state, -2 - upvalues++, stock);
        }
        lua_pushcclosure(state, replacement.m_Function, upvalues);
        lua_setfield(state, -2, replacement.m_pszName);
        lua_pop(state, 2);
    }
    SetClosure(state, table, "load", Load);
    SetClosure(state, table, "print", Print);
    lua_pushvalue(state, table);
    lua_setfield(state, table, "_G");
    CScripting* scripting = machine->GetScripting();
    if (scripting->m_pDefineHandlers)
    {
        for (const IntDefine& define : scripting->m_pDefineHandlers->GetDefines())
        {
            lua_pushinteger(state, define.GetValue());
            lua_setfield(state, table, define.m_Name.c_str());
        }
    }
    LuaClassTables::ExposeNamespace(machine, state, scripting->m_Global, table, proxies);
    lua_pop(state, 3);
}

void CLuaScriptEnvironment::Destroy()
{
    m_Table.Reset();
    m_StringMetatable.Reset();
    m_ClassProxies.Reset();
    SetResource(nullptr);
    Release();
}

bool CLuaScriptEnvironment::DoFile(Stream* stream, const char* fileName)
{
    CLuaScripting* machine = m_Table.GetMachine();
    if (!machine || IsDestroyed())
        return false;
    lua_State* state = machine->GetState();
    if (!lua_checkstack(state, 2))
        return false;
    StreamReader reader{stream, {}};
    // The '@' makes Lua name positions after the file rather than quote the chunk.
    std::string chunkName = std::string("@") + fileName;
    if (lua_load(state, ReadStream, &reader, chunkName.c_str(), "t") != LUA_OK)
    {
        LogScriptError(state);
        return false;
    }
    PushTable(state);
    SetEnvironment(state);
    return Call(0, false);
}

bool CLuaScriptEnvironment::Call(int argumentCount, bool wantResult)
{
    CLuaScripting* machine = m_Table.GetMachine();
    return machine && Call(machine, this, argumentCount, wantResult);
}

bool CLuaScriptEnvironment::Call(CLuaScripting* machine, CLuaScriptEnvironment* environment,
                                 int argumentCount, bool wantResult)
{
    lua_State* state = machine->GetState();
    CLuaScripting::CallFrame frame;
    if (!machine->BeginCall(environment, frame))
    {
        // The call this one would be nested in has run past its time limit: nothing more runs.
        lua_pop(state, argumentCount + 1);
        return false;
    }
    int status = lua_pcall(state, argumentCount, wantResult ? 1 : 0, 0);
    if (status != LUA_OK && machine->HasCallExpired())
    {
        // Reported once, by the outermost call, whatever error object the script left.
        if (frame.m_bOutermost)
            GLogMessage(LOG_ERROR, "SCRIPT ERROR: %s", machine->GetTimeLimitMessage(state, -1).c_str());
        lua_pop(state, 1);
    }
    else if (status == LUA_ERRMEM && machine->GetMemoryLimit())
    {
        GLogMessage(LOG_ERROR,
                    "SCRIPT ERROR: not enough memory in resource '%s' (the Lua memory limit is %zu bytes)",
                    environment ? environment->GetName().c_str() : "", machine->GetMemoryLimit());
        lua_pop(state, 1);
    }
    else if (status != LUA_OK)
        LogScriptError(state);
    machine->EndCall(frame);
    return status == LUA_OK;
}

void CLuaScriptEnvironment::PushTable(lua_State* state) const
{
    if (!m_Table.Push(state))
        lua_pushnil(state);
}

bool CLuaScriptEnvironment::PushStringMetatable(lua_State* state) const
{
    return m_StringMetatable.Push(state);
}

void CLuaScriptEnvironment::PushClassProxy(lua_State* state, int index) const
{
    index = lua_absindex(state, index);
    if (!m_ClassProxies.Push(state))
    {
        lua_pushnil(state);
        return;
    }
    LuaClassTables::PushProxy(state, -1, index);
    lua_remove(state, -2);
}
} // namespace Zenthic3D
