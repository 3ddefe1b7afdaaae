/*
 * CLuaScripting owns one Lua state: it creates it with a counting allocator, opens a trimmed set
 * of standard libraries, and registers itself with CScripting under the "Lua" VM id. PushArgument
 * and its helpers turn engine arguments into Lua values, with engine objects as userdata tied to
 * them through CScriptReference. CreateArgument and its helpers turn Lua values back into
 * arguments. BeginCall and EndCall bracket every call: they push the running environment onto
 * m_Executing, which CurrentEnvironment reads, start the time limit on the outermost call and
 * switch the memory budget on. The shared m_pLink is how references and functions find the
 * machine, and it is nulled on destruction.
 */
#include <LuaScripting/CArgumentLuaRef.h>
#include <LuaScripting/CLuaFunction.h>
#include <LuaScripting/CLuaScriptEnvironment.h>
#include <LuaScripting/CLuaScripting.h>
#include <LuaScripting/CScriptReference.h>
#include <LuaScripting/LuaClassTables.h>
#include <LuaScripting/LuaLibraryEntries.h>
#include <LuaScripting/LuaNativeEntries.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentFunction.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentString.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CObjectValue.h>
#include <Engine/CScripting.h>
#include <Engine/Context.h>
#include <Engine/Reflection.h>
#include <Engine/ZenthicAssert.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace Zenthic3D
{
namespace
{
// Integers above this arrive as LONGINTEGER.
constexpr lua_Integer LARGEST_INTEGER_ARGUMENT = 2147483646;

// Values below the 32-bit range keep their low 32 bits.
int32_t ToInteger(lua_Integer value)
{
    // Going through uint32_t keeps the low 32 bits, so -2147483649 (0xFFFFFFFF7FFFFFFF) becomes
    // 2147483647.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Installed with lua_atpanic for errors raised outside any protected call; it only logs, and once
// it returns Lua ends the process.
int Panic(lua_State* state)
{
    // lua_tostring gives null for an error value that is neither a string nor a number, hence the
    // fallback text.
    const char* message = lua_tostring(state, -1);
    GLogMessage(LOG_ERROR, "PANIC: unprotected error in call to Lua API (%s)",
                message ? message : "error object is not a string");
    return 0;
}

void OpenLibrary(lua_State* state, const char* name, lua_CFunction open)
{
    // With glb set to 1 the module also becomes a global; luaL_requiref leaves the module on the
    // stack, which the pop removes.
    luaL_requiref(state, name, open, 1);
    lua_pop(state, 1);
}

// Sets the named fields of the global library table to nil.
void RemoveEntries(lua_State* state, const char* library, std::initializer_list<const char*> names)
{
    // The library must already be opened; the table sits at -1 and each nil is pushed above it, so
    // it is at -2 for lua_setfield.
    lua_getglobal(state, library);
    for (const char* name : names)
    {
        lua_pushnil(state);
        lua_setfield(state, -2, name);
    }
    lua_pop(state, 1);
}

// Stock Lua matches patterns in C, where no hook reaches: these stand in for its entries in the
// string library itself, so that every copy of it has them and argument errors name them as before.
const luaL_Reg PATTERN_ENTRIES[] = {{"find", LuaLibraryEntries::FindPattern},
                                    {"match", LuaLibraryEntries::MatchPattern},
                                    {"gmatch", LuaLibraryEntries::MatchEach},
                                    {"gsub", LuaLibraryEntries::SubstitutePattern},
                                    {nullptr, nullptr}};

// Only declared: the three specialisations below are the only value types PushValueObject can be
// instantiated with.
template <class T> void SetObjectValue(CBaseObject* object, const CArgument* argument);
template <> void SetObjectValue<CVector2D>(CBaseObject* object, const CArgument* argument)
{
    // The unchecked cast relies on the class having constructed a CObjectValue of the same value
    // type.
    argument->ToVector2D(static_cast<CObjectValue<CVector2D>*>(object)->m_Value);
}
template <> void SetObjectValue<CVector3D>(CBaseObject* object, const CArgument* argument)
{
    argument->ToVector3D(static_cast<CObjectValue<CVector3D>*>(object)->m_Value);
}
template <> void SetObjectValue<CMatrix4x4>(CBaseObject* object, const CArgument* argument)
{
    argument->ToMatrix4x4(static_cast<CObjectValue<CMatrix4x4>*>(object)->m_Value);
}
} // namespace

// The allocator receives &m_Memory as its user data, and m_pLink is the shared slot through which
// everything holding Lua values reaches this machine.
CLuaScripting::CLuaScripting(CScripting* scripting)
    : m_pScripting(scripting), m_pState(lua_newstate(Allocate, &m_Memory)),
      m_pLink(std::make_shared<CLuaScripting*>(this)), m_ID(CScripting::GetVMID("Lua")),
      m_ForwardingFunction("", "", Reflection::FunctionCallback)
{
    // lua_newstate returns null when its first allocation fails; throwing keeps a half-built
    // machine from being registered.
    if (!m_pState)
        throw std::bad_alloc();
    lua_atpanic(m_pState, Panic);
    *static_cast<CLuaScripting**>(lua_getextraspace(m_pState)) = this;
    OpenLibraries();
    // A full collection right after setup; the budget is not enforced here because m_bLimited is
    // only switched on by BeginCall.
    lua_gc(m_pState, LUA_GCCOLLECT, 0);
    m_pScripting->AddVM(m_ID, this);
    ApplyLimits();
}

CLuaScripting::~CLuaScripting()
{
    // The machine must not be destroyed while any call is still running.
    ZASSERT(m_Executing.empty());
    // Whatever still holds Lua values from now on finds the machine gone.
    *m_pLink = nullptr;
    m_pScripting->RemoveVM(this);
    // Class tables registered under this VM id are forgotten before the state holding them is
    // closed.
    LuaClassTables::ForgetClasses(m_ID, m_pScripting->m_Global);
    lua_close(m_pState);
}

void CLuaScripting::OpenLibraries()
{
    // The base library loses file loading, load and print, so scripts can only run code handed in
    // through DoFile.
    OpenLibrary(m_pState, "_G", luaopen_base);
    RemoveEntries(m_pState, "_G", {"dofile", "loadfile", "load", "print"});
    OpenLibrary(m_pState, LUA_TABLIBNAME, luaopen_table);
    OpenLibrary(m_pState, LUA_STRLIBNAME, luaopen_string);
    // The pattern functions overwrite the stock entries in the string table itself, before any
    // environment copies it.
    lua_getglobal(m_pState, LUA_STRLIBNAME);
    luaL_setfuncs(m_pState, PATTERN_ENTRIES, 0);
    lua_pop(m_pState, 1);
    OpenLibrary(m_pState, LUA_UTF8LIBNAME, luaopen_utf8);
    OpenLibrary(m_pState, LUA_MATHLIBNAME, luaopen_math);
    OpenLibrary(m_pState, LUA_COLIBNAME, luaopen_coroutine);
    OpenLibrary(m_pState, LUA_DBLIBNAME, luaopen_debug);
    OpenLibrary(m_pState, LUA_OSLIBNAME, luaopen_os);
    // Command execution, environment reads and file renaming or removal are taken out of os; the
    // io lines below drop every way to open a file.
    RemoveEntries(m_pState, LUA_OSLIBNAME, {"execute", "getenv", "remove", "rename", "tmpname"});
    OpenLibrary(m_pState, LUA_IOLIBNAME, luaopen_io);
    RemoveEntries(m_pState, LUA_IOLIBNAME, {"lines", "open", "popen", "tmpfile"});
    // Must come last: it needs the string metatable made by luaopen_string and the file handle
    // metatable made by luaopen_io.
    ProtectSharedMetatables();
}

void CLuaScripting::ProtectSharedMetatables()
{
    // Every string shares one metatable: its __index answers from the running environment's string
    // library instead of the pristine one.
    lua_pushliteral(m_pState, "");
    // The empty literal is only a way to reach the shared string metatable; the stack is then "",
    // metatable.
    lua_getmetatable(m_pState, -1);
    lua_getglobal(m_pState, LUA_STRLIBNAME);
    // The stock string library becomes upvalue 1 of IndexString.
    lua_pushcclosure(m_pState, LuaLibraryEntries::IndexString, 1);
    lua_setfield(m_pState, -2, "__index");
    lua_pushboolean(m_pState, 0);
    // A false __metatable makes getmetatable on a string return false and makes setmetatable
    // refuse to replace it.
    lua_setfield(m_pState, -2, "__metatable");
    // Removes the metatable and the literal.
    lua_pop(m_pState, 2);
    // The only files scripts hold are standard output and error, which belong to the server: they may
    // write and flush, not read, seek, change buffering or reach the methods table (the stock
    // metatable is its own __index).
    luaL_getmetatable(m_pState, LUA_FILEHANDLE);
    // The new __index table gets two hash slots, one per method; the file metatable stays at -2.
    lua_createtable(m_pState, 0, 2);
    for (const char* method : {"write", "flush"})
    {
        // The stock metatable is its own __index, so the methods are read straight from it and
        // stored in the new table.
        lua_getfield(m_pState, -2, method);
        lua_setfield(m_pState, -2, method);
    }
    lua_setfield(m_pState, -2, "__index");
    lua_pushboolean(m_pState, 0);
    lua_setfield(m_pState, -2, "__metatable");
    // Pops the file handle metatable.
    lua_pop(m_pState, 1);
}

bool CLuaScripting::DefineClasses()
{
    return LuaClassTables::DefineClasses(this, m_pState, m_pScripting->m_Global);
}

void CLuaScripting::CollectGarbage()
{
    lua_gc(m_pState, LUA_GCCOLLECT, 0);
}

void CLuaScripting::ApplyLimits()
{
    // A memory limit of 0 means unlimited, as the m_Limit test in Allocate shows.
    m_TimeLimit.SetLimit(m_pScripting->GetLimits().m_TimeLimitMs);
    m_Memory.m_Limit = m_pScripting->GetLimits().m_MemoryLimitBytes;
}

// Lua's allocator contract: newSize 0 frees, a null block allocates, and anything else resizes.
void* CLuaScripting::Allocate(void* userData, void* block, size_t oldSize, size_t newSize)
{
    auto* memory = static_cast<MemoryBudget*>(userData);
    // Without a block, oldSize is the kind of object to make, not a size.
    size_t previous = block ? oldSize : 0;
    // Freeing subtracts only a real block's size, so a zero-size request without a block leaves
    // m_Used unchanged.
    if (newSize == 0)
    {
        free(block);
        memory->m_Used -= previous;
        return nullptr;
    }
    // Lua counts on shrinking never failing; a refused growth is its "not enough memory" error.
    if (newSize > previous && memory->m_bLimited && memory->m_Limit &&
        newSize - previous > memory->m_Limit - std::min(memory->m_Used, memory->m_Limit))
        return nullptr;
    // A growth reaching here is within budget; e.g. with a limit of 1000 and 900 used, growing a
    // block from 50 to 200 needs 150 more than the 100 left, so it was refused above, while
    // growing it to 120 is allowed.
    void* resized = realloc(block, newSize);
    if (resized)
        memory->m_Used = memory->m_Used - previous + newSize;
    return resized;
}

CScriptEnvironment* CLuaScripting::CreateEnvironment(const char* name)
{
    // The caller holds the first reference and gives it up through Destroy().
    return new CLuaScriptEnvironment(this, name);
}

CLuaScripting* CLuaScripting::FromState(lua_State* state)
{
    return *static_cast<CLuaScripting**>(lua_getextraspace(state));
}

CLuaScriptEnvironment* CLuaScripting::CurrentEnvironment() const
{
    // The innermost running environment; null when nothing runs or the innermost call was made
    // without one.
    return m_Executing.empty() ? nullptr : m_Executing.back();
}

CResource* CLuaScripting::CurrentResource() const
{
    CLuaScriptEnvironment* environment = CurrentEnvironment();
    return environment ? environment->GetResource() : nullptr;
}

bool CLuaScripting::BeginCall(CLuaScriptEnvironment* environment, CallFrame& frame)
{
    // Only the outermost call resets the time limit message and starts the clock; nested calls
    // share its budget.
    frame.m_bOutermost = m_Executing.empty();
    if (frame.m_bOutermost)
    {
        m_TimeLimitMessage.clear();
        m_TimeLimit.BeginOutermost(m_pState);
    }
    else if (m_TimeLimit.HasExpired())
        return false;
    else
        frame.m_pPreviousThread = m_TimeLimit.SwitchThread(m_pState);
    if (environment)
        environment->AddRef();
    m_Executing.push_back(environment);
    // The budget is enforced only inside calls; the saved flag lets a nested EndCall restore the
    // outer state instead of turning limits off.
    frame.m_bMemoryLimited = m_Memory.m_bLimited;
    m_Memory.m_bLimited = true;
    return true;
}

// Undoes BeginCall in reverse order.
void CLuaScripting::EndCall(const CallFrame& frame)
{
    m_Memory.m_bLimited = frame.m_bMemoryLimited;
    CLuaScriptEnvironment* environment = m_Executing.back();
    m_Executing.pop_back();
    if (frame.m_bOutermost)
        m_TimeLimit.EndOutermost(m_pState);
    else
        m_TimeLimit.SwitchThread(frame.m_pPreviousThread);
    // The environment is released last, after it is off the stack, since this may be its final
    // reference.
    if (environment)
        environment->Release();
}

void CLuaScripting::TimeLimitHook(lua_State* state, lua_Debug*)
{
    // While the call is still within its time the hook disarms itself and the script carries on.
    CLuaScripting* machine = FromState(state);
    if (!machine->HasCallExpired())
    {
        machine->m_TimeLimit.Disarm(state);
        return;
    }
    // Level 0 in a hook is the function it interrupted.
    machine->RaiseTimeLimitError(state, 0);
}

// Built once per outermost call and cached, so raising the error again from outer frames repeats
// the first position; a negative level leaves the position out. With a position it reads like
// "main.lua:12: resource 'r' ran past its time limit of 500 ms".
const std::string& CLuaScripting::GetTimeLimitMessage(lua_State* state, int level)
{
    if (!m_TimeLimitMessage.empty())
        return m_TimeLimitMessage;
    if (level >= 0)
    {
        // luaL_where pushes "source:line: " for a Lua function at that level, or an empty string
        // when none is known.
        luaL_where(state, level);
        m_TimeLimitMessage = lua_tostring(state, -1);
        lua_pop(state, 1);
    }
    CLuaScriptEnvironment* environment = CurrentEnvironment();
    if (environment && !environment->GetName().empty())
        m_TimeLimitMessage += "resource '" + environment->GetName() + "' ran";
    else
        m_TimeLimitMessage += "script ran";
    m_TimeLimitMessage += " past its time limit of " + std::to_string(m_TimeLimit.GetCallLimit()) + " ms";
    return m_TimeLimitMessage;
}

// lua_error never returns; the int lets C functions write return RaiseTimeLimitError(...).
int CLuaScripting::RaiseTimeLimitError(lua_State* state, int level)
{
    const std::string& message = GetTimeLimitMessage(state, level);
    lua_pushlstring(state, message.data(), message.size());
    return lua_error(state);
}

void CLuaScripting::PushArgument(lua_State* state, const CArgument* argument)
{
    const ReflectedNamespace& global = m_pScripting->m_Global;
    // A null argument becomes nil, as does any type not listed.
    switch (argument ? argument->GetType() : uint8_t{ARGUMENT_NIL})
    {
    case ARGUMENT_BOOLEAN:
        lua_pushboolean(state, argument->ToBoolean());
        return;
    case ARGUMENT_STRING:
    case ARGUMENT_BYTES:
        PushText(state, argument);
        return;
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER:
    {
        int64_t value = 0;
        // Both integer widths are read into 64 bits, so LONGINTEGER values arrive in Lua
        // unchanged.
        argument->ToNumber(value);
        lua_pushinteger(state, value);
        return;
    }
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE:
    {
        double value = 0;
        argument->ToNumber(value);
        lua_pushnumber(state, value);
        return;
    }
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT:
        PushObject(state, argument->ToObject());
        return;
    case ARGUMENT_VECTOR2D:
        PushValueObject<CVector2D>(state, global.m_pVec2Class, argument);
        return;
    case ARGUMENT_VECTOR3D:
        PushValueObject<CVector3D>(state, global.m_pVec3Class, argument);
        return;
    case ARGUMENT_MATRIX4X4:
    {
        ReflectedClass* pMatrix4x4Class = global.m_pMatrix4x4Class;
        // Unlike the vector cases, a missing matrix class is asserted; in builds without the
        // assert PushValueObject still pushes nil for it.
        ZASSERT(pMatrix4x4Class);
        PushValueObject<CMatrix4x4>(state, pMatrix4x4Class, argument);
        return;
    }
    case ARGUMENT_ARRAY:
        PushArray(state, static_cast<const CArgumentArray*>(argument));
        return;
    case ARGUMENT_MAP:
        PushMap(state, static_cast<const CArgumentMap*>(argument));
        return;
    case ARGUMENT_LUAREF:
        // Pushes the Lua value the reference holds, not a wrapper.
        static_cast<const CArgumentLuaRef*>(argument)->Push(state);
        return;
    case ARGUMENT_FUNCTION:
        PushFunction(state, argument->ToFunction());
        return;
    default:
        lua_pushnil(state);
        return;
    }
}

void CLuaScripting::PushText(lua_State* state, const CArgument* argument)
{
    if (argument->GetType() == ARGUMENT_BYTES)
    {
        auto* bytes = static_cast<const CArgumentBytes*>(argument);
        // Pushed with its explicit length, so bytes containing zeros arrive intact.
        lua_pushlstring(state, reinterpret_cast<const char*>(bytes->GetData()), bytes->GetLength());
        return;
    }
    size_t length = 0;
    const char* text = argument->ToString(&length);
    lua_pushlstring(state, text, length);
}

void CLuaScripting::PushArray(lua_State* state, const CArgumentArray* array)
{
    // Room for the table plus the element being pushed.
    luaL_checkstack(state, 2, nullptr);
    lua_createtable(state, static_cast<int>(array->GetCount()), 0);
    for (size_t i = 0; i < array->GetCount(); ++i)
    {
        PushArgument(state, array->GetAt(i));
        // Elements go to keys 1..n with raw sets, so no metamethod runs; an empty array gives an
        // empty table.
        lua_rawseti(state, -2, static_cast<lua_Integer>(i + 1));
    }
}

void CLuaScripting::PushMap(lua_State* state, const CArgumentMap* map)
{
    // Room for the table, a key and a value.
    luaL_checkstack(state, 3, nullptr);
    lua_createtable(state, 0, static_cast<int>(map->GetCount()));
    for (const auto& entry : *map)
    {
        lua_pushlstring(state, entry.first.data(), entry.first.size());
        PushArgument(state, entry.second);
        // The key sits at -2 and the table at -3.
        lua_rawset(state, -3);
    }
}

void CLuaScripting::PushFunction(lua_State* state, CFunction* function)
{
    if (!function)
    {
        lua_pushnil(state);
        return;
    }
    // The closure keeps the function alive through its object userdata, which needs a class.
    if (!function->GetReflectedClass())
        function->SetReflectedClass(m_pScripting->m_pFunctionClass);
    PushObject(state, function);
    // The object userdata is upvalue 1 of CallForwarded; if PushObject pushed nil, the upvalue is
    // nil.
    lua_pushcclosure(state, LuaNativeEntries::CallForwarded, 1);
}

template <class T>
void CLuaScripting::PushValueObject(lua_State* state, ReflectedClass* valueClass, const CArgument* argument)
{
    // A missing class or a failed construction both lead to nil.
    CBaseObject* object = valueClass ? Reflection::Construct(m_pScripting, valueClass) : nullptr;
    if (!object)
    {
        lua_pushnil(state);
        return;
    }
    SetObjectValue<T>(object, argument);
    PushObject(state, object);
    // Drops the construction reference; what remains on the object is the one PushObject added for
    // the userdata.
    object->Release();
}

void CLuaScripting::PushObject(lua_State* state, CBaseObject* object)
{
    // Room for the class table, the new userdata and what the helpers push.
    luaL_checkstack(state, 4, nullptr);
    if (!object)
    {
        lua_pushnil(state);
        return;
    }
    auto* reference = static_cast<CScriptReference*>(object->GetScriptReference());
    if (reference)
    {
        // A reference whose machine is gone is taken over by this one.
        if (!reference->GetMachine())
            reference->Rebind(m_pLink);
        if (reference->GetMachine() != this)
        {
            // Another machine, still alive, speaks for this object.
            lua_pushnil(state);
            return;
        }
        // When PushUserData cannot push an existing userdata, a new one is made below and recorded
        // with SetUserData.
        if (reference->PushUserData(state))
            return;
    }
    ReflectedClass* objectClass = object->GetReflectedClass();
    // Classes without a class table for this VM id become nil.
    if (!objectClass || !LuaClassTables::PushClassTable(state, m_ID, objectClass))
    {
        lua_pushnil(state);
        return;
    }
    if (!reference)
    {
        reference = new CScriptReference(object, m_pLink);
        object->AddScriptReference(reference);
    }
    // Its class table as metatable marks the userdata as one of the machine's objects.
    CScriptReference::FromUserData(lua_newuserdata(state, sizeof(CScriptReference*))) = reference;
    // Stack before: class table, userdata; afterwards the userdata is on top and lua_setmetatable
    // pops the class table into it.
    lua_insert(state, -2);
    lua_setmetatable(state, -2);
    reference->SetUserData(state, -1);
    // The userdata holds its own reference on the object.
    object->AddRef();
}

bool CLuaScripting::IsObjectUserData(lua_State* state, int index) const
{
    // lua_getmetatable pushes nothing when there is no metatable, so only the true branch needs
    // the pop.
    if (lua_type(state, index) != LUA_TUSERDATA || !lua_getmetatable(state, index))
        return false;
    bool ours = LuaClassTables::IsClassTable(state, -1, this);
    lua_pop(state, 1);
    return ours;
}

CScriptReference* CLuaScripting::ToReference(lua_State* state, int index) const
{
    return IsObjectUserData(state, index) ? CScriptReference::FromUserData(lua_touserdata(state, index))
                                          : nullptr;
}

void CLuaScripting::FillArguments(lua_State* state, int first, CArgumentArray& arguments)
{
    int top = lua_gettop(state);
    // Reuses the argument objects when counts and number types match: [INTEGER, DOUBLE] against 5,
    // 2.5 is updated in place, while 5, "a" or 2.5, 5 is rebuilt.
    if (RefillNumbers(state, first, top, arguments))
        return;
    arguments.Clear();
    for (int i = first; i <= top; ++i)
        arguments.Append(CreateArgument(state, i, 0));
}

bool CLuaScripting::RefillNumbers(lua_State* state, int first, int top, CArgumentArray& arguments)
{
    // std::max covers first above top, where the expected count is 0.
    if (static_cast<int>(arguments.GetCount()) != std::max(top - first + 1, 0))
        return false;
    for (int i = first; i <= top; ++i)
    {
        CArgument* argument = arguments.GetAt(static_cast<size_t>(i - first));
        if (lua_isinteger(state, i))
        {
            lua_Integer value = lua_tointeger(state, i);
            // An integer above the limit needs LONGINTEGER, and an integer cannot go into a DOUBLE
            // slot, so either forces a rebuild.
            if (value > LARGEST_INTEGER_ARGUMENT || argument->GetType() != ARGUMENT_INTEGER)
                return false;
            static_cast<CArgumentInteger*>(argument)->SetValue(ToInteger(value));
        }
        else if (lua_type(state, i) == LUA_TNUMBER && argument->GetType() == ARGUMENT_DOUBLE)
            static_cast<CArgumentDouble*>(argument)->SetValue(lua_tonumber(state, i));
        else
            return false;
    }
    return true;
}

CArgument* CLuaScripting::CreateArgument(lua_State* state, int index)
{
    // Conversion pushes values, so a negative index is made absolute first or it would point
    // elsewhere as the stack grows.
    return CreateArgument(state, index > 0 ? index : lua_absindex(state, index), 0);
}

CArgument* CLuaScripting::CreateArgument(lua_State* state, int index, int depth)
{
    switch (lua_type(state, index))
    {
    // An index past the top counts as nil.
    case LUA_TNONE:
    case LUA_TNIL:
        return new CArgument(ARGUMENT_NIL);
    case LUA_TBOOLEAN:
        return new CArgumentBoolean(lua_toboolean(state, index) != 0);
    case LUA_TLIGHTUSERDATA:
        // Light userdata has no argument form and is marked undefined.
        return new CArgument(ARGUMENT_UNDEFINED);
    case LUA_TNUMBER:
        return CreateNumberArgument(state, index);
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return new CArgumentString(text, length);
    }
    case LUA_TTABLE:
        return CreateTableArgument(state, index, depth);
    case LUA_TFUNCTION:
    {
        auto* function = new CLuaFunction(m_pLink, state, index, CurrentEnvironment());
        auto* argument = new CArgumentFunction(function);
        // The creation reference is dropped once the argument has the function.
        function->Release();
        return argument;
    }
    case LUA_TUSERDATA:
        // Only this machine's object userdata converts to the engine object; any other userdata,
        // and threads, stay Lua references.
        if (IsObjectUserData(state, index))
        {
            CScriptReference* reference = CScriptReference::FromUserData(lua_touserdata(state, index));
            return Reflection::ToArgument(reference ? reference->GetObject() : nullptr, m_pScripting);
        }
        return new CArgumentLuaRef(m_pLink, state, index);
    default:
        return new CArgumentLuaRef(m_pLink, state, index);
    }
}

CArgument* CLuaScripting::CreateNumberArgument(lua_State* state, int index)
{
    if (!lua_isinteger(state, index))
        return new CArgumentDouble(lua_tonumber(state, index));
    lua_Integer value = lua_tointeger(state, index);
    // 2147483646 becomes INTEGER, 2147483647 becomes LONGINTEGER, while negatives of any size
    // become INTEGER through ToInteger, e.g. -2147483649 arrives as 2147483647.
    if (value > LARGEST_INTEGER_ARGUMENT)
        return new CArgumentLongInteger(value);
    return new CArgumentInteger(ToInteger(value));
}

// Returns null for a cycle or too deep a nesting; arrays then hold UNDEFINED in that slot and maps
// drop the entry.
CArgument* CLuaScripting::CreateTableArgument(lua_State* state, int index, int depth)
{
    // A table inside itself, or nesting beyond the limit, cannot be converted.
    if (depth >= MAX_TABLE_DEPTH || !lua_checkstack(state, 4))
        return nullptr;
    const void* table = lua_topointer(state, index);
    // Only the tables on the current path are checked, so {t, t} converts t twice and is not a
    // cycle.
    for (int i = 0; i < depth; ++i)
    {
        if (m_rgConvertingTables[i] == table)
            return nullptr;
    }
    // Slots above this depth may hold stale pointers, but the loop only reads those below the
    // current depth.
    m_rgConvertingTables[depth] = table;
    lua_Unsigned length = lua_rawlen(state, index);
    // A nonzero raw length makes it an array and only keys 1..length are read: {1, 2, x = 3}
    // becomes a two-element array.
    if (length >= 1)
        return CreateArrayArgument(state, index, length, depth);
    return CreateMapArgument(state, index, depth);
}

CArgument* CLuaScripting::CreateArrayArgument(lua_State* state, int index, lua_Unsigned length, int depth)
{
    auto* array = new CArgumentArray(static_cast<size_t>(length));
    for (lua_Unsigned i = 1; i <= length; ++i)
    {
        lua_rawgeti(state, index, static_cast<lua_Integer>(i));
        // The element is on top; its absolute index keeps nested conversions pointing at it.
        CArgument* element = CreateArgument(state, lua_gettop(state), depth + 1);
        // Null elements become UNDEFINED so the positions stay aligned with the Lua indices.
        array->Append(element ? element : new CArgument(ARGUMENT_UNDEFINED));
        lua_pop(state, 1);
    }
    return array;
}

CArgument* CLuaScripting::CreateMapArgument(lua_State* state, int index, int depth)
{
    auto* map = new CArgumentMap();
    // A nil key starts the traversal; lua_next needs index to be absolute, which callers ensure.
    lua_pushnil(state);
    while (lua_next(state, index))
    {
        int keyType = lua_type(state, -2);
        // Only keys Lua converts to strings (strings and numbers) are kept.
        CArgument* value = keyType == LUA_TSTRING || keyType == LUA_TNUMBER
                               ? CreateArgument(state, lua_gettop(state), depth + 1)
                               : nullptr;
        if (value)
        {
            // A copy: converting the key itself in place would confuse lua_next.
            lua_pushvalue(state, -2);
            // Number keys are read in their string form, so key 2 arrives as "2".
            size_t length = 0;
            const char* key = lua_tolstring(state, -1, &length);
            map->Set(std::string(key, length), value);
            lua_pop(state, 1);
        }
        // Pops the value and leaves the key for the next lua_next.
        lua_pop(state, 1);
    }
    return map;
}
} // namespace Zenthic3D
