// Every key bind of the server, grouped by key code, and the script functions that add and remove
// them. Key events reported by clients are dispatched here.
#pragma once

#include <Engine/CHandlerList.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Zenthic3D
{
class CBaseObject;
class CKeyBind;
class CKeyEvent;
class CResource;
class CScripting;
class ReflectedClass;
class Stream;

class CKeyBinds
{
public:
    explicit CKeyBinds(CScripting* scripting);
    ~CKeyBinds();
    CKeyBinds(const CKeyBinds&) = delete;
    CKeyBinds& operator=(const CKeyBinds&) = delete;

    // When set, bound functions receive the reporting client after the event.
    void SetClientArgument(bool enabled) { m_bClientArgument = enabled; }
    bool HasClientArgument() const { return m_bClientArgument; }

    // Placed before the earlier binds of its key code, so it runs first.
    void AddBind(std::unique_ptr<CKeyBind> bind);
    // The resource's binds on the key, or every bind on it when there is none; the number found.
    int RemoveBinds(int32_t keyCode, CResource* resource);
    // Every bind of the resource, or every bind when there is none.
    void RemoveHandlers(CResource* resource);
    // Binds stored, including those removed during a dispatch still in progress.
    size_t GetBindCount() const;

    // Reads a client's key report and dispatches it; false, running nothing, when the report is short.
    bool ProcessKeyEvent(CBaseObject* client, Stream* payload);
    // Runs the binds of the event's key that match it, newest first.
    void Dispatch(CBaseObject* client, CKeyEvent* event);

    ReflectedClass* GetKeyEventClass() const { return m_pKeyEventClass; }

private:
    // Newest first.
    using BindList = CHandlerList<CKeyBind>;

    void RegisterFunctions(CScripting* scripting);
    static int Remove(BindList& binds, CResource* resource);
    // Forgets the key's list once it is empty and no dispatch walks it.
    void Prune(std::unordered_map<int32_t, BindList>::iterator entry);

    std::unordered_map<int32_t, BindList> m_Binds;
    bool m_bClientArgument = false;
    ReflectedClass* m_pKeyEventClass = nullptr;
};
} // namespace Zenthic3D
