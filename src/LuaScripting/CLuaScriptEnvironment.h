// The scripts of one resource in Lua: an environment table, the _ENV of every chunk the resource
// loads. It holds its own copies of the library tables, the define constants and the script API, its
// own read-only proxy of every class and the metatable its strings appear to have, so that nothing a
// resource changes reaches another.
//
// Counted: the creator owns the first reference and gives it up with Destroy(). Functions made by
// the environment keep the object (not its table) alive, and fail once it is destroyed.
#pragma once

#include <LuaScripting/CLuaStrongReference.h>

#include <Engine/CBaseObject.h>
#include <Engine/CScriptEnvironment.h>

#include <string>

namespace Zenthic3D
{
class CLuaScripting;

class CLuaScriptEnvironment : public CBaseObject, public CScriptEnvironment
{
public:
    // `name` is the resource's, for messages.
    CLuaScriptEnvironment(CLuaScripting* machine, const char* name);

    // Releases the table and the creator's reference (once); the resource is forgotten.
    void Destroy() override;
    // Loads the stream as text (binary chunks are refused) and runs it in this environment.
    bool DoFile(Stream* stream, const char* fileName) override;

    // Runs the function below the `argumentCount` values at the stack top in protected mode, with
    // this environment as the current one. Leaves one result when `wantResult` and it succeeded;
    // a failure is logged and leaves nothing.
    bool Call(int argumentCount, bool wantResult);
    // The same for a function that may have no environment.
    static bool Call(CLuaScripting* machine, CLuaScriptEnvironment* environment, int argumentCount,
                     bool wantResult);

    bool IsDestroyed() const { return !m_Table.IsSet(); }
    const std::string& GetName() const { return m_Name; }
    // Pushes the environment table; nil once destroyed.
    void PushTable(lua_State* state) const;
    // Pushes the table whose __index string methods are looked up through while this environment
    // runs; false, pushing nothing, once destroyed.
    bool PushStringMetatable(lua_State* state) const;
    // Pushes this environment's proxy of the class table at `index`; nil once destroyed.
    void PushClassProxy(lua_State* state, int index) const;

private:
    void Fill(CLuaScripting* machine, lua_State* state, int table);

    CLuaStrongReference m_Table;
    CLuaStrongReference m_StringMetatable;
    // Class table -> this environment's proxy of it.
    CLuaStrongReference m_ClassProxies;
    std::string m_Name;
};
} // namespace Zenthic3D
