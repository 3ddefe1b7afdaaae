// Anything that keeps JavaScript values alive from native code. Such holders may outlive their
// machine (a timer can keep a script function after the server dropped the machine), so the machine
// takes every holder's roots away before its context goes and leaves the holder detached.
#pragma once

namespace Zenthic3D
{
class CJSScripting;

class CJSRootHolder
{
public:
    explicit CJSRootHolder(CJSScripting* scripting);
    virtual ~CJSRootHolder();
    CJSRootHolder(const CJSRootHolder&) = delete;
    CJSRootHolder& operator=(const CJSRootHolder&) = delete;

    // Null once the machine has gone.
    CJSScripting* GetScripting() const { return m_pScripting; }
    // Drops the roots and forgets the machine; called by the machine only.
    void Detach();

    CJSRootHolder* m_pPreviousHolder = nullptr;
    CJSRootHolder* m_pNextHolder = nullptr;

protected:
    virtual void ReleaseRoots() = 0;

private:
    CJSScripting* m_pScripting;
};
} // namespace Zenthic3D
