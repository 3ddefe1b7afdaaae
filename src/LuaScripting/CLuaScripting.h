// The Lua machine: one state for the whole server, the class tables of the registry, the conversion
// of values in both directions and the stack of environments whose scripts are running.
//
// The machine must be destroyed before the CScripting it serves. Environments, functions and values
// that engine objects still hold afterwards stay safe: they find the machine gone and do nothing.
#pragma once

#include <Engine/CNativeArgumentLists.h>
#include <LuaScripting/CLuaStrongReference.h>
#include <LuaScripting/CLuaTimeLimit.h>

#include <Engine/CScriptingVM.h>
#include <Engine/ScriptFunction.h>

#include <cstdint>
#include <lua.hpp>
#include <string>
#include <vector>

namespace Zenthic3D
{
class CArgument;
class CArgumentArray;
class CArgumentMap;
class CBaseObject;
class CFunction;
class CLuaScriptEnvironment;
class CResource;
class CScripting;
class CScriptReference;
class ReflectedClass;

class CLuaScripting : public CScriptingVM
{
public:
    // What a call from the server into Lua hands from BeginCall to EndCall.
    struct CallFrame
    {
        bool m_bOutermost = false;
        lua_State* m_pPreviousThread = nullptr;
        bool m_bMemoryLimited = false;
    };

    // Creates the state and registers the machine under "Lua".
    explicit CLuaScripting(CScripting* scripting);
    ~CLuaScripting() override;
    CLuaScripting(const CLuaScripting&) = delete;
    CLuaScripting& operator=(const CLuaScripting&) = delete;

    bool DefineClasses() override;
    void CollectGarbage() override;
    void ApplyLimits() override;
    // A new CLuaScriptEnvironment owned by the caller, who ends it with Destroy(), never delete.
    CScriptEnvironment* CreateEnvironment(const char* name) override;

    // The machine a state (or any of its threads) belongs to.
    static CLuaScripting* FromState(lua_State* state);
    lua_State* GetState() const { return m_pState; }
    CScripting* GetScripting() const { return m_pScripting; }
    uint32_t GetID() const { return m_ID; }
    const LuaMachineLink& GetLink() const { return m_pLink; }
    const ScriptFunction& GetForwardingFunction() const { return m_ForwardingFunction; }

    // The innermost environment whose script is running, or null.
    CLuaScriptEnvironment* CurrentEnvironment() const;
    // The resource native calls made now act for.
    CResource* CurrentResource() const;
    // A call from the server into Lua begins on the main thread: the environment becomes the current
    // one (kept alive until EndCall) and the outermost call starts the time limit its nested calls
    // share. False, changing nothing, when the call this one is nested in is past its time limit.
    bool BeginCall(CLuaScriptEnvironment* environment, CallFrame& frame);
    void EndCall(const CallFrame& frame);
    // Whether the running call is past its time limit; from then on every way back into Lua raises.
    bool HasCallExpired() const { return m_TimeLimit.HasExpired(); }
    // Raises the time limit error, naming the resource and where (luaL_where's level) it was first seen.
    int RaiseTimeLimitError(lua_State* state, int level);
    // The message of the time limit error of the running call; made on first use.
    const std::string& GetTimeLimitMessage(lua_State* state, int level);
    // Lua runs on `thread` from now on; returns the thread that ran before.
    lua_State* SwitchThread(lua_State* thread) { return m_TimeLimit.SwitchThread(thread); }

    // The memory limit holds while Lua code runs in a call. A native call lifts it until it returns:
    // the Lua error of a refused allocation must not unwind through the native's C++ frames. Returns
    // whether it held, for ResumeMemoryLimit.
    bool SuspendMemoryLimit()
    {
        bool limited = m_Memory.m_bLimited;
        m_Memory.m_bLimited = false;
        return limited;
    }
    void ResumeMemoryLimit(bool limited) { m_Memory.m_bLimited = limited; }
    // Bytes the state holds, and how many it may hold (zero: no limit).
    size_t GetMemoryUsed() const { return m_Memory.m_Used; }
    size_t GetMemoryLimit() const { return m_Memory.m_Limit; }

    // The argument lists of the native calls in progress.
    CNativeArgumentLists& GetArgumentLists() { return m_ArgumentLists; }
    // Makes `arguments` the values from stack slot `first` to the top, leaving out those that cannot
    // be converted; numbers of the kinds the list already holds are refilled in place.
    void FillArguments(lua_State* state, int first, CArgumentArray& arguments);

    // Pushes exactly one value.
    void PushArgument(lua_State* state, const CArgument* argument);
    // A new value (count 1) for the Lua value at `index`; null when it cannot be converted.
    CArgument* CreateArgument(lua_State* state, int index);
    // The object's userdata, the same one while it lives; nil for no object or an object without class.
    void PushObject(lua_State* state, CBaseObject* object);
    // Whether the value at `index` is one of this machine's object userdata.
    bool IsObjectUserData(lua_State* state, int index) const;
    // The reference behind one of this machine's object userdata at `index`, or null.
    CScriptReference* ToReference(lua_State* state, int index) const;

private:
    // Tables nested deeper than this cannot be converted.
    static constexpr int MAX_TABLE_DEPTH = 64;

    // What the state's allocator counts against the limit.
    struct MemoryBudget
    {
        size_t m_Used = 0;
        // Zero means no limit.
        size_t m_Limit = 0;
        bool m_bLimited = false;
    };

    static void* Allocate(void* userData, void* block, size_t oldSize, size_t newSize);
    static void TimeLimitHook(lua_State* state, lua_Debug* debug);
    void OpenLibraries();
    void ProtectSharedMetatables();
    void PushText(lua_State* state, const CArgument* argument);
    void PushArray(lua_State* state, const CArgumentArray* array);
    void PushMap(lua_State* state, const CArgumentMap* map);
    void PushFunction(lua_State* state, CFunction* function);
    // A new object of the value class holding the argument's value.
    template <class T>
    void PushValueObject(lua_State* state, ReflectedClass* valueClass, const CArgument* argument);
    CArgument* CreateArgument(lua_State* state, int index, int depth);
    CArgument* CreateNumberArgument(lua_State* state, int index);
    bool RefillNumbers(lua_State* state, int first, int top, CArgumentArray& arguments);
    CArgument* CreateTableArgument(lua_State* state, int index, int depth);
    CArgument* CreateArrayArgument(lua_State* state, int index, lua_Unsigned length, int depth);
    CArgument* CreateMapArgument(lua_State* state, int index, int depth);

    CScripting* m_pScripting;
    // Before the state, which allocates through it from the start.
    MemoryBudget m_Memory;
    lua_State* m_pState;
    LuaMachineLink m_pLink;
    std::vector<CLuaScriptEnvironment*> m_Executing;
    uint32_t m_ID;
    ScriptFunction m_ForwardingFunction;
    CNativeArgumentLists m_ArgumentLists;
    // The tables being converted, outermost first, to refuse a table inside itself.
    const void* m_rgConvertingTables[MAX_TABLE_DEPTH] = {};
    CLuaTimeLimit m_TimeLimit{TimeLimitHook};
    std::string m_TimeLimitMessage;
};
} // namespace Zenthic3D
