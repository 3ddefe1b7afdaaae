// The Lua side of one engine object, kept in the object's script reference slot. It finds the
// userdata that stands for the object through a table with a weak key, so the userdata can be
// collected; while it lives, pushing the object yields that same userdata.
#pragma once

#include <LuaScripting/CLuaStrongReference.h>

#include <Engine/IUserData.h>

namespace Zenthic3D
{
class CBaseObject;

class CScriptReference : public IUserData
{
public:
    CScriptReference(CBaseObject* object, const LuaMachineLink& link);
    // Detaches a userdata still alive, so that it never reaches the dead object.
    ~CScriptReference() override;

    // The reference stored in an object userdata of the machine; null once it has been detached.
    static CScriptReference*& FromUserData(void* userData)
    {
        return *static_cast<CScriptReference**>(userData);
    }

    CBaseObject* GetObject() const { return m_pObject; }
    CLuaScripting* GetMachine() const { return *m_pLink; }
    // Starts over in another machine; the previous one is gone.
    void Rebind(const LuaMachineLink& link);

    // Pushes the live userdata; false, pushing nothing, when there is none.
    bool PushUserData(lua_State* state) const;
    // Records the userdata at `index` as the one standing for the object.
    void SetUserData(lua_State* state, int index);
    // The finaliser's part: the recorded userdata is going away.
    void ForgetUserData(lua_State* state);

private:
    CBaseObject* m_pObject;
    LuaMachineLink m_pLink;
    // The weak-keyed table holding the userdata as its only key.
    int m_iRef = LUA_REFNIL;
};
} // namespace Zenthic3D
