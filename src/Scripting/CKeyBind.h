// One reaction to a key: which key, on press, release or both, and whether held-key repeats count.
#pragma once

#include <Engine/CFunction.h>
#include <Engine/Strong.h>

#include <cstdint>

namespace Zenthic3D
{
class CBaseObject;
class CKeyBinds;
class CKeyEvent;
class CResource;

enum eKeyState : int32_t
{
    KEY_STATE_RELEASED = 0,
    KEY_STATE_PRESSED = 1,
    KEY_STATE_BOTH = 2,
};

class CKeyBind
{
public:
    CKeyBind(CKeyBinds* owner, CResource* resource, int32_t keyCode, int32_t keyState, bool allowRepeat);
    virtual ~CKeyBind() = default;
    CKeyBind(const CKeyBind&) = delete;
    CKeyBind& operator=(const CKeyBind&) = delete;

    // `client` is null for a key that no client reported.
    virtual void Execute(CBaseObject* client, CKeyEvent* event) = 0;

    // Whether the event's key direction and repeat count are ones this bind reacts to.
    bool Matches(const CKeyEvent& event) const;

    CKeyBinds* GetOwner() const { return m_pOwner; }
    CResource* GetResource() const { return m_pResource; }
    int32_t GetKeyCode() const { return m_KeyCode; }

private:
    CKeyBinds* m_pOwner;
    CResource* m_pResource;
    int32_t m_KeyCode;
    int32_t m_KeyState;
    bool m_bAllowRepeat;
};

// Calls a script function with the event and, when the server asks for it, the client.
class CScriptKeyBind : public CKeyBind
{
public:
    CScriptKeyBind(CKeyBinds* owner, CResource* resource, int32_t keyCode, int32_t keyState, bool allowRepeat,
                   CFunction* function);

    void Execute(CBaseObject* client, CKeyEvent* event) override;

private:
    Strong<CFunction> m_pFunction;
};
} // namespace Zenthic3D
