#include <Multiplayer/NetObjectScriptFunctions.h>

#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/CNetObjectMgr.h>

#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Scripting/CResource.h>
#include <Scripting/CResourceMgr.h>

namespace Zenthic3D
{
namespace
{
const char DESTROYED_ERROR[] = "the element has been destroyed";

bool IsDestroyed(const CNetObject* element)
{
    return element->HasFlags(NETOBJECT_DELETING) && !element->IsRegistered();
}

CNetObjectMgr* Manager(void* userData)
{
    return static_cast<CNetObjectMgr*>(userData);
}

bool GetElement(CNativeState* state, void* userData, CNetObject*& element)
{
    return GetThisElement(state, Manager(userData)->GetElementClass(), element);
}

// The flag bits scripts see as properties of "NetObjectFlags".
struct tFlagProperty
{
    const char* m_pszName;
    uint16_t m_Flag;
    bool m_bWritable;
};

const tFlagProperty FLAG_PROPERTIES[] = {
    {"registered", NETOBJECT_REGISTERED, false},
    {"deleting", NETOBJECT_DELETING, false},
    {"onAllDimensions", NETOBJECT_ON_ALL_DIMENSIONS, true},
    {"forcedSyncer", NETOBJECT_FORCED_SYNCER, true},
    {"findSyncer", NETOBJECT_FIND_SYNCER, true},
    {"sendSync", NETOBJECT_SEND_SYNC, true},
    {"distanceStreaming", NETOBJECT_DISTANCE_STREAMING, true},
    {"alwaysExistForSyncer", NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true},
    {"defaultExistance", NETOBJECT_DEFAULT_EXISTENCE, true},
    {"transient", NETOBJECT_TRANSIENT, true},
    {"onlySyncIfDetached", NETOBJECT_ONLY_SYNC_IF_DETACHED, true},
    {"networked", NETOBJECT_NETWORKED, true},
};

// A script's view of one element's flags; it observes the element and never keeps it alive.
class CNetObjectFlagsView : public CBaseObject
{
public:
    CNetObjectFlagsView(ReflectedClass* reflectedClass, CNetObject* element) : m_pElement(element)
    {
        SetReflectedClass(reflectedClass);
    }
    CNetObject* GetElement() const { return m_pElement.Get(); }

private:
    Weak<CNetObject> m_pElement;
};

// Flag properties carry their entry as user data; the class is the manager's, found through the view.
bool GetFlagsElement(CNativeState* state, CNetObject*& element)
{
    CBaseObject* receiver = state->GetReceiver();
    auto* view = dynamic_cast<CNetObjectFlagsView*>(receiver);
    if (!view)
        return state->Error("Expected NetObjectFlags as this");
    element = view->GetElement();
    if (!element || IsDestroyed(element))
        return state->Error(DESTROYED_ERROR);
    return true;
}

bool GetFlag(CNativeState* state, int, void* userData)
{
    CNetObject* element = nullptr;
    if (!GetFlagsElement(state, element))
        return false;
    state->m_RVal.AddBoolean(element->HasFlags(static_cast<const tFlagProperty*>(userData)->m_Flag));
    return true;
}

bool SetFlag(CNativeState* state, int, void* userData)
{
    CNetObject* element = nullptr;
    bool value;
    if (!GetFlagsElement(state, element) || !state->CheckBoolean(0, value))
        return false;
    element->SetFlags(static_cast<const tFlagProperty*>(userData)->m_Flag, value);
    return true;
}

// Global functions.

bool GetElementFromId(CNativeState* state, int, void* userData)
{
    int32_t id;
    if (!state->CheckNumber(0, id))
        return false;
    state->m_RVal.AddObject(Manager(userData)->GetObjectFromId(id));
    return true;
}

bool GetElementFromName(CNativeState* state, int, void* userData)
{
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    state->m_RVal.AddObject(Manager(userData)->GetObjectFromName(name));
    return true;
}

bool GetElementsByType(CNativeState* state, int, void* userData)
{
    int32_t type;
    if (!state->CheckNumber(0, type))
        return false;
    ReturnElementsOfType(state, *Manager(userData), static_cast<uint32_t>(type));
    return true;
}

bool DestroyElement(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!CheckElement(state, Manager(userData)->GetElementClass(), 0, false, element))
        return false;
    state->m_RVal.AddBoolean(Manager(userData)->DestroyObject(element, true, false));
    return true;
}

bool RegisterElement(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!CheckElement(state, Manager(userData)->GetElementClass(), 0, false, element))
        return false;
    state->m_RVal.AddBoolean(Manager(userData)->RegisterNetObject(element));
    return true;
}

// Element members.

template <void (*Put)(CNetObject*, CReturnValue&)>
bool ElementProperty(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!GetElement(state, userData, element))
        return false;
    Put(element, state->m_RVal);
    return true;
}

void PutId(CNetObject* element, CReturnValue& result)
{
    result.AddNumber(element->GetId());
}

void PutType(CNetObject* element, CReturnValue& result)
{
    result.AddNumber(static_cast<int32_t>(element->GetType()));
}

void PutIsLocal(CNetObject* element, CReturnValue& result)
{
    result.AddBoolean(element->GetId() == CNetObject::INVALID_NETWORK_ID);
}

void PutSyncer(CNetObject* element, CReturnValue& result)
{
    result.AddObject(element->GetSyncer());
}

void PutSyncerId(CNetObject* element, CReturnValue& result)
{
    result.AddNumber(element->GetSyncerId());
}

void PutDimension(CNetObject* element, CReturnValue& result)
{
    result.AddNumber(element->GetDimension());
}

void PutParent(CNetObject* element, CReturnValue& result)
{
    result.AddObject(element->GetParent());
}

void PutChildren(CNetObject* element, CReturnValue& result)
{
    auto* list = new CArgumentArray();
    for (size_t slot = 0; slot < CNetObject::MAX_CHILDREN; ++slot)
    {
        if (CNetObject* child = element->GetChild(slot))
            list->AddObject(child);
    }
    result.Append(list);
}

void PutName(CNetObject* element, CReturnValue& result)
{
    if (const char* name = element->GetName())
        result.AddString(name);
    else
        result.AddNull();
}

void PutResource(CNetObject* element, CReturnValue& result)
{
    result.AddObject(element->GetResource());
}

void PutStreamInDistance(CNetObject* element, CReturnValue& result)
{
    result.AddNumber(element->m_StreamInDistance);
}

void PutStreamOutDistance(CNetObject* element, CReturnValue& result)
{
    result.AddNumber(element->m_StreamOutDistance);
}

bool IsType(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    int32_t type;
    if (!GetElement(state, userData, element) || !state->CheckNumber(0, type))
        return false;
    state->m_RVal.AddBoolean(element->IsType(static_cast<uint32_t>(type)));
    return true;
}

bool GetNetFlags(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!GetElement(state, userData, element))
        return false;
    Strong<CNetObjectFlagsView> view(new CNetObjectFlagsView(Manager(userData)->GetFlagsClass(), element));
    state->m_RVal.AddObject(view.Get());
    return true;
}

bool IsSyncer(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!GetElement(state, userData, element))
        return false;
    CNetMachines* machines = Manager(userData)->GetMachines();
    bool syncer = !machines || machines->m_LocalIndex < 0 ||
                  element->GetId() == CNetObject::INVALID_NETWORK_ID ||
                  element->GetSyncerId() == machines->m_LocalIndex;
    state->m_RVal.AddBoolean(syncer);
    return true;
}

bool IsOwner(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!GetElement(state, userData, element))
        return false;
    state->m_RVal.AddBoolean(Manager(userData)->IsServer());
    return true;
}

bool SetSyncerProperty(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!GetElement(state, userData, element))
        return false;
    CArgument* value = state->GetArgument(0);
    if (value && value->IsNumber())
    {
        int32_t index;
        state->CheckNumber(0, index);
        element->SetSyncerId(index);
        return true;
    }
    CNetMachine* machine;
    if (!state->CheckClass(Manager(userData)->GetMachines()->GetClientClass(), 0, true, machine))
        return false;
    if (!element->HasFlags(NETOBJECT_FORCED_SYNCER))
        element->SetSyncer(machine, false);
    return true;
}

bool SetSyncerIdProperty(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    int32_t index;
    if (!GetElement(state, userData, element) || !state->CheckNumber(0, index))
        return false;
    element->SetSyncerId(index);
    return true;
}

bool SetSyncerMethod(CNativeState* state, int argumentCount, void* userData)
{
    CNetObject* element;
    CNetMachine* machine;
    bool forced = false;
    if (!GetElement(state, userData, element) ||
        !state->CheckClass(Manager(userData)->GetMachines()->GetClientClass(), 0, true, machine) ||
        (argumentCount > 1 && !state->CheckBoolean(1, forced)))
        return false;
    element->SetSyncer(machine, forced);
    return true;
}

bool SetDimension(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    int32_t dimension;
    if (!GetElement(state, userData, element) || !state->CheckNumber(0, dimension))
        return false;
    element->SetDimension(dimension);
    return true;
}

bool SetParentProperty(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    CNetObject* parent;
    if (!GetElement(state, userData, element) ||
        !CheckElement(state, Manager(userData)->GetElementClass(), 0, true, parent))
        return false;
    element->SetParent(parent);
    return true;
}

bool SetNameProperty(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!GetElement(state, userData, element))
        return false;
    CArgument* value = state->GetArgument(0);
    if (!value || value->IsNull())
    {
        element->SetName(nullptr);
        return true;
    }
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    element->SetName(name);
    return true;
}

bool SetResourceProperty(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    CResource* resource;
    ReflectedClass* resourceClass = Manager(userData)->GetResourceMgr().GetResourceClass();
    if (!GetElement(state, userData, element) || !state->CheckClass(resourceClass, 0, true, resource))
        return false;
    element->SetResource(resource);
    return true;
}

template <float CNetObject::*Distance> bool SetDistance(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    float distance;
    if (!GetElement(state, userData, element) || !state->CheckNumber(0, distance))
        return false;
    element->*Distance = distance;
    return true;
}

bool GetPosition(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    CVector3D position;
    if (!GetElement(state, userData, element))
        return false;
    if (!element->GetPosition(position))
        return state->Error("Unable to get position");
    state->m_RVal.AddVector3D(position);
    return true;
}

bool SetPosition(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    CVector3D position;
    if (!GetElement(state, userData, element) || !state->CheckVector3D(0, position))
        return false;
    if (!element->SetPosition(position))
        return state->Error("Unable to set position");
    return true;
}

bool GetRotation(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    CVector3D rotation;
    if (!GetElement(state, userData, element))
        return false;
    if (!element->GetRotation(rotation))
        return state->Error("Unable to get rotation");
    state->m_RVal.AddVector3D(rotation);
    return true;
}

bool SetRotation(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    CVector3D rotation;
    if (!GetElement(state, userData, element) || !state->CheckVector3D(0, rotation))
        return false;
    if (!element->SetRotation(rotation))
        return state->Error("Unable to set the rotation");
    return true;
}

bool GetData(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    const char* key;
    if (!GetElement(state, userData, element) || !state->CheckString(0, key))
        return false;
    if (const CArgument* value = element->GetData().Get(key))
        state->m_RVal.Add(value);
    else
        state->m_RVal.AddNull();
    return true;
}

bool SetData(CNativeState* state, int argumentCount, void* userData)
{
    CNetObject* element;
    const char* key;
    bool sync = true;
    if (!GetElement(state, userData, element) || !state->CheckString(0, key) ||
        (argumentCount > 2 && !state->CheckBoolean(2, sync)))
        return false;
    if (!element->SetData(key, state->GetArgument(1), sync))
        return state->Error("data is not storable");
    return true;
}

bool RemoveData(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    const char* key;
    if (!GetElement(state, userData, element) || !state->CheckString(0, key))
        return false;
    element->RemoveData(key);
    return true;
}

bool RemoveAllData(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!GetElement(state, userData, element))
        return false;
    element->ClearData();
    return true;
}

// A per-client bit of the element: the client is the first argument.
bool GetClientArgument(CNativeState* state, void* userData, CNetObject*& element, CNetMachine*& machine)
{
    return GetElement(state, userData, element) &&
           state->CheckClass(Manager(userData)->GetMachines()->GetClientClass(), 0, false, machine);
}

bool IsCreatedFor(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    CNetMachine* machine;
    if (!GetClientArgument(state, userData, element, machine))
        return false;
    state->m_RVal.AddBoolean(element->IsCreatedFor(machine));
    return true;
}

bool ExistsFor(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    CNetMachine* machine;
    if (!GetClientArgument(state, userData, element, machine))
        return false;
    state->m_RVal.AddBoolean(element->ExistsFor(machine));
    return true;
}

bool SetExistsFor(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    CNetMachine* machine;
    bool exists;
    if (!GetClientArgument(state, userData, element, machine) || !state->CheckBoolean(1, exists))
        return false;
    element->SetExistsFor(machine, exists);
    return true;
}

bool ClearExistsFor(CNativeState* state, int, void* userData)
{
    CNetObject* element;
    if (!GetElement(state, userData, element))
        return false;
    element->ClearExistsFor();
    return true;
}

void RegisterDefines(CDefineHandlers& defines)
{
    defines.Define("INVALID_NETWORK_ID", CNetObject::INVALID_NETWORK_ID);
    defines.Define("INVALID_CLIENT_ID", CNetMachine::INVALID_CLIENT_ID);
    defines.Define("CHAT_TYPE_NONE", 0);
    defines.Define("CHAT_TYPE_CHAT", 1);
    defines.Define("CHAT_TYPE_INFO", 2);
    defines.Define("CHAT_TYPE_DEBUG", 3);
}

ReflectedClass* RegisterFlagsClass(ReflectedNamespace& global)
{
    ReflectedClass* flags = global.NewClass("NetObjectFlags");
    for (const tFlagProperty& property : FLAG_PROPERTIES)
        flags->AddProperty(const_cast<tFlagProperty*>(&property), property.m_pszName, ARGUMENT_BOOLEAN,
                           GetFlag, property.m_bWritable ? SetFlag : nullptr);
    return flags;
}

ReflectedClass* RegisterElementClass(ReflectedNamespace& global, CNetObjectMgr* manager)
{
    ReflectedClass* element = global.NewClass("Element");
    element->AddProperty(manager, "id", ARGUMENT_INTEGER, ElementProperty<PutId>);
    element->AddProperty(manager, "type", ARGUMENT_INTEGER, ElementProperty<PutType>);
    element->RegisterFunction("isType", "ti", IsType, manager);
    element->AddProperty(manager, "netFlags", ARGUMENT_OBJECT, GetNetFlags);
    element->AddProperty(manager, "isLocal", ARGUMENT_BOOLEAN, ElementProperty<PutIsLocal>);
    element->AddProperty(manager, "isSyncer", ARGUMENT_BOOLEAN, IsSyncer);
    element->AddProperty(manager, "isOwner", ARGUMENT_BOOLEAN, IsOwner);
    element->AddProperty(manager, "syncer", ARGUMENT_OBJECT, ElementProperty<PutSyncer>, SetSyncerProperty);
    element->AddProperty(manager, "syncerId", ARGUMENT_INTEGER, ElementProperty<PutSyncerId>,
                         SetSyncerIdProperty);
    element->RegisterFunction("setSyncer", "tx|b", SetSyncerMethod, manager);
    element->AddProperty(manager, "dimension", ARGUMENT_INTEGER, ElementProperty<PutDimension>, SetDimension);
    element->AddProperty(manager, "parent", ARGUMENT_NETOBJECT, ElementProperty<PutParent>,
                         SetParentProperty);
    element->AddProperty(manager, "children", ARGUMENT_ARRAY, ElementProperty<PutChildren>);
    element->AddProperty(manager, "name", ARGUMENT_STRING, ElementProperty<PutName>, SetNameProperty);
    element->AddProperty(manager, "resource", ARGUMENT_OBJECT, ElementProperty<PutResource>,
                         SetResourceProperty);
    element->AddProperty(manager, "streamInDistance", ARGUMENT_FLOAT, ElementProperty<PutStreamInDistance>,
                         SetDistance<&CNetObject::m_StreamInDistance>);
    element->AddProperty(manager, "streamOutDistance", ARGUMENT_FLOAT, ElementProperty<PutStreamOutDistance>,
                         SetDistance<&CNetObject::m_StreamOutDistance>);
    element->AddProperty(manager, "position", ARGUMENT_VECTOR3D, GetPosition, SetPosition);
    element->AddProperty(manager, "rotation", ARGUMENT_VECTOR3D, GetRotation, SetRotation);
    element->RegisterFunction("getRotation", "t", GetRotation, manager, true);
    element->RegisterFunction("setRotation", "tv", SetRotation, manager, true);
    element->RegisterFunction("getData", "ts", GetData, manager);
    element->RegisterFunction("setData", "ts.|b", SetData, manager);
    element->RegisterFunction("removeData", "ts", RemoveData, manager);
    element->RegisterFunction("removeAllData", "t", RemoveAllData, manager);
    element->RegisterFunction("isCreatedFor", "tx", IsCreatedFor, manager);
    element->RegisterFunction("existsFor", "tx", ExistsFor, manager);
    element->RegisterFunction("setExistsFor", "txb", SetExistsFor, manager);
    element->RegisterFunction("clearExistsFor", "t", ClearExistsFor, manager);
    return element;
}
} // namespace

void ReturnElementsOfType(CNativeState* state, CNetObjectMgr& manager, uint32_t type)
{
    auto* list = new CArgumentArray();
    for (size_t slot = 0; slot < manager.GetSlotLimit(); ++slot)
    {
        CNetObject* element = manager.GetObjectInSlot(slot);
        if (element && element->IsType(type))
            list->AddObject(element);
    }
    state->m_RVal.Append(list);
}

bool GetThisElement(CNativeState* state, ReflectedClass* reflectedClass, CNetObject*& element)
{
    if (!state->GetThis(reflectedClass, element))
        return false;
    if (!element || IsDestroyed(element))
        return state->Error(DESTROYED_ERROR);
    return true;
}

bool CheckElement(CNativeState* state, ReflectedClass* reflectedClass, int index, bool allowNull,
                  CNetObject*& element)
{
    if (!state->CheckClass(reflectedClass, index, allowNull, element))
        return false;
    if (element && IsDestroyed(element))
        return state->Error(DESTROYED_ERROR);
    return true;
}

void RegisterNetObjectFunctions(CNetObjectMgr& manager, ReflectedClass*& elementClass,
                                ReflectedClass*& flagsClass)
{
    RegisterDefines(manager.GetResourceMgr().GetDefineHandlers());
    ReflectedNamespace& global = manager.GetScripting().m_Global;
    elementClass = RegisterElementClass(global, &manager);
    flagsClass = RegisterFlagsClass(global);
    global.RegisterFunction("getElementFromId", "i", GetElementFromId, &manager);
    global.RegisterFunction("getElementFromName", "s", GetElementFromName, &manager);
    global.RegisterFunction("getElementsByType", "i", GetElementsByType, &manager);
    global.RegisterFunction("destroyElement", "x", DestroyElement, &manager);
    global.RegisterFunction("registerNetObject", "x", RegisterElement, &manager);
    global.RegisterFunction("addToWorld", "x", RegisterElement, &manager, true);
}
} // namespace Zenthic3D
