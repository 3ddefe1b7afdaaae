#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/ClientScriptFunctions.h>

#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Multiplayer/CNetObjectMgr.h>
#include <Multiplayer/GamePacketTypes.h>
#include <Multiplayer/NetObjectScriptFunctions.h>
#include <Network/CNetSystem.h>

namespace Zenthic3D
{
namespace
{
CNetMachines* Machines(void* userData)
{
    return static_cast<CNetMachines*>(userData);
}

bool GetClient(CNativeState* state, void* userData, CNetMachine*& machine)
{
    return state->GetThis(Machines(userData)->GetClientClass(), machine);
}

// A read-only property of the receiving client.
template <void (*Put)(CNetMachine*, CReturnValue&)>
bool ClientProperty(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    if (!GetClient(state, userData, machine))
        return false;
    Put(machine, state->m_RVal);
    return true;
}

void PutIndex(CNetMachine* machine, CReturnValue& result)
{
    result.AddNumber(machine->m_Index);
}

void PutName(CNetMachine* machine, CReturnValue& result)
{
    result.AddString(machine->m_Name.c_str(), machine->m_Name.size());
}

void PutGame(CNetMachine* machine, CReturnValue& result)
{
    result.AddNumber(machine->m_GameID);
}

void PutPlayer(CNetMachine* machine, CReturnValue& result)
{
    result.AddObject(machine->GetPlayer());
}

void PutAdministrator(CNetMachine* machine, CReturnValue& result)
{
    result.AddBoolean(machine->m_bAdministrator);
}

void PutConsole(CNetMachine* machine, CReturnValue& result)
{
    result.AddBoolean(machine->m_bConsole);
}

bool SetAdministrator(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    bool administrator;
    if (!GetClient(state, userData, machine) || !state->CheckBoolean(0, administrator))
        return false;
    if (machine->m_bAdministrator != administrator)
    {
        machine->m_bAdministrator = administrator;
        machine->SendUpdate();
    }
    return true;
}

// The element registry; scripts only run once it exists, but a client class without one refuses.
bool GetElements(CNativeState* state, void* userData, CNetObjectMgr*& manager)
{
    manager = Machines(userData)->GetNetObjectMgr();
    return manager || state->Error("there are no elements here");
}

bool SetPlayer(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    CNetObjectMgr* manager;
    CNetObject* player;
    if (!GetClient(state, userData, machine) || !GetElements(state, userData, manager))
        return false;
    if (!Machines(userData)->IsServer())
        return state->Error("Must be used serverside");
    if (!CheckElement(state, manager->GetElementClass(), 0, true, player))
        return false;
    machine->SetPlayer(player);
    return true;
}

bool DespawnPlayer(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    CNetObjectMgr* manager;
    if (!GetClient(state, userData, machine) || !GetElements(state, userData, manager))
        return false;
    if (Strong<CNetObject> player = Strong<CNetObject>::Retain(machine->GetPlayer()))
    {
        manager->DestroyObject(player.Get(), true, false);
        machine->SetPlayer(nullptr);
    }
    return true;
}

bool GetClientFromPlayerElement(CNativeState* state, int, void* userData)
{
    CNetObjectMgr* manager;
    CNetObject* player;
    if (!GetElements(state, userData, manager) ||
        !CheckElement(state, manager->GetElementClass(), 0, false, player))
        return false;
    CNetMachine* found = nullptr;
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT && !found; ++index)
    {
        CNetMachine* machine = Machines(userData)->Get(index);
        if (machine && machine->GetPlayer() == player)
            found = machine;
    }
    state->m_RVal.AddObject(found);
    return true;
}

bool GetIP(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    if (!GetClient(state, userData, machine))
        return false;
    if (!Machines(userData)->IsServer())
        return state->Error("Must be used serverside");
    char text[128];
    machine->m_Address.ToString(text, sizeof(text));
    state->m_RVal.AddString(text);
    return true;
}

bool GetPing(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    if (!GetClient(state, userData, machine))
        return false;
    if (!Machines(userData)->IsServer())
        return state->Error("Must be used serverside");
    uint32_t ping =
        machine->m_bConsole ? 0 : Machines(userData)->GetNetSystem()->GetLastPing(machine->m_pPeer);
    state->m_RVal.AddNumber(static_cast<int32_t>(ping));
    return true;
}

bool Disconnect(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    if (!GetClient(state, userData, machine))
        return false;
    if (!Machines(userData)->IsServer())
        return state->Error("Must be used serverside");
    if (machine->m_bConsole)
        return state->Error("Cannot disconnect the console");
    // A client that has left has no peer and nothing to end.
    if (machine->m_pPeer)
        Machines(userData)->GetNetSystem()->Disconnect(machine->m_pPeer, REASON_SCRIPT);
    return true;
}

bool GetData(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    const char* key;
    if (!GetClient(state, userData, machine) || !state->CheckString(0, key))
        return false;
    if (const CArgument* value = machine->GetData().Get(key))
        state->m_RVal.Add(value);
    else
        state->m_RVal.AddNull();
    return true;
}

bool SetData(CNativeState* state, int argumentCount, void* userData)
{
    CNetMachine* machine;
    const char* key;
    bool sync = true;
    if (!GetClient(state, userData, machine) || !state->CheckString(0, key) ||
        (argumentCount > 2 && !state->CheckBoolean(2, sync)))
        return false;
    if (!machine->SetData(key, state->GetArgument(1), sync))
        return state->Error("data is not storable");
    return true;
}

bool RemoveData(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    const char* key;
    if (!GetClient(state, userData, machine) || !state->CheckString(0, key))
        return false;
    machine->RemoveData(key);
    return true;
}

bool RemoveAllData(CNativeState* state, int, void* userData)
{
    CNetMachine* machine;
    if (!GetClient(state, userData, machine))
        return false;
    machine->ClearData();
    return true;
}

bool GetConsole(CNativeState* state, int, void* userData)
{
    CNetMachine* console = nullptr;
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT && !console; ++index)
    {
        CNetMachine* machine = Machines(userData)->Get(index);
        if (machine && machine->m_bConsole)
            console = machine;
    }
    state->m_RVal.AddObject(console);
    return true;
}

// Joined game clients: what scripts may list.
bool IsListed(const CNetMachine* machine)
{
    return machine && machine->m_bJoined && !machine->m_bConsole;
}

bool GetClients(CNativeState* state, int, void* userData)
{
    auto* list = new CArgumentArray();
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
    {
        CNetMachine* machine = Machines(userData)->Get(index);
        if (IsListed(machine))
            list->AddObject(machine);
    }
    state->m_RVal.Append(list);
    return true;
}

bool GetClientByIndex(CNativeState* state, int, void* userData)
{
    int32_t index;
    if (!state->CheckNumber(0, index))
        return false;
    if (index < 0 || index >= static_cast<int32_t>(CNetMachines::SLOT_COUNT))
        return state->Error("index out of bounds");
    CNetMachine* machine = Machines(userData)->Get(static_cast<size_t>(index));
    state->m_RVal.AddObject(IsListed(machine) ? machine : nullptr);
    return true;
}

bool GetLocalClient(CNativeState* state, int, void* userData)
{
    int32_t local = Machines(userData)->m_LocalIndex;
    state->m_RVal.AddObject(local >= 0 ? Machines(userData)->Get(static_cast<size_t>(local)) : nullptr);
    return true;
}

bool GetLocalPlayer(CNativeState* state, int, void* userData)
{
    int32_t local = Machines(userData)->m_LocalIndex;
    CNetMachine* machine = local >= 0 ? Machines(userData)->Get(static_cast<size_t>(local)) : nullptr;
    state->m_RVal.AddObject(machine ? machine->GetPlayer() : nullptr);
    return true;
}
} // namespace

ReflectedClass* RegisterClientFunctions(CScripting& scripting, CNetMachines* machines)
{
    ReflectedNamespace& global = scripting.m_Global;
    ReflectedClass* client = global.NewClass("Client");
    client->AddProperty(machines, "index", ARGUMENT_INTEGER, ClientProperty<PutIndex>);
    client->AddProperty(machines, "name", ARGUMENT_STRING, ClientProperty<PutName>);
    client->AddProperty(machines, "game", ARGUMENT_INTEGER, ClientProperty<PutGame>);
    client->AddProperty(machines, "player", ARGUMENT_NETOBJECT, ClientProperty<PutPlayer>, SetPlayer);
    client->AddProperty(machines, "administrator", ARGUMENT_BOOLEAN, ClientProperty<PutAdministrator>,
                        SetAdministrator);
    client->AddProperty(machines, "console", ARGUMENT_BOOLEAN, ClientProperty<PutConsole>);
    client->AddProperty(machines, "ip", ARGUMENT_STRING, GetIP);
    client->AddProperty(machines, "ping", ARGUMENT_INTEGER, GetPing);
    client->RegisterFunction("despawnPlayer", "t", DespawnPlayer, machines);
    client->RegisterFunction("disconnect", "t", Disconnect, machines);
    client->RegisterFunction("getData", "ts", GetData, machines);
    client->RegisterFunction("setData", "ts.|b", SetData, machines);
    client->RegisterFunction("removeData", "ts", RemoveData, machines);
    client->RegisterFunction("removeAllData", "t", RemoveAllData, machines);
    global.RegisterFunction("getConsole", "", GetConsole, machines);
    global.RegisterFunction("getClients", "", GetClients, machines);
    global.RegisterFunction("getClient", "i", GetClientByIndex, machines);
    global.RegisterFunction("getClientFromPlayerElement", "x", GetClientFromPlayerElement, machines);
    global.AddProperty(machines, "localClient", ARGUMENT_OBJECT, GetLocalClient);
    global.AddProperty(machines, "localPlayer", ARGUMENT_NETOBJECT, GetLocalPlayer);
    return client;
}
} // namespace Zenthic3D
