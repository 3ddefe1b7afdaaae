#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/CNetworkHandlers.h>

#include <Engine/CArgumentFunction.h>
#include <Engine/CNativeState.h>
#include <Engine/CRC32Hash.h>
#include <Engine/CScripting.h>
#include <Engine/Context.h>
#include <Multiplayer/GamePackets.h>
#include <Network/Packet.h>

#include <algorithm>

namespace Zenthic3D
{
namespace
{
CNetworkHandlers* Owner(void* userData)
{
    return static_cast<CNetworkHandlers*>(userData);
}

bool AddNetworkHandler(CNativeState* state, int, void* userData)
{
    const char* name;
    CFunction* function;
    if (!state->CheckString(0, name) || !state->CheckFunction(1, function))
        return false;
    Owner(userData)->AddHandler(name, function, state->m_pResource);
    state->m_RVal.AddBoolean(true);
    return true;
}

bool RemoveNetworkHandler(CNativeState* state, int, void* userData)
{
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    state->m_RVal.AddBoolean(Owner(userData)->RemoveHandlers(name, state->m_pResource) > 0);
    return true;
}

bool TriggerNetworkEvent(CNativeState* state, int argumentCount, void* userData)
{
    const char* name;
    CNetMachine* client = nullptr;
    if (!state->CheckString(0, name) ||
        !state->CheckClass(Owner(userData)->GetMachines()->GetClientClass(), 1, true, client))
        return false;
    tNetworkEvent event;
    event.m_Name = name;
    event.m_pArguments =
        Strong<CArgumentArray>(new CArgumentArray(static_cast<size_t>(std::max(argumentCount - 2, 0))));
    for (int i = 2; i < argumentCount; ++i)
        event.m_pArguments->Add(state->GetArgument(i));
    Owner(userData)->Send(client, event);
    return true;
}
} // namespace

CNetworkHandlers::CNetworkHandlers(CScripting& scripting, CNetMachines* machines) : m_pMachines(machines)
{
    RegisterFunctions(scripting);
}

CNetworkHandlers::~CNetworkHandlers() = default;

uint32_t CNetworkHandlers::GetKey(const char* name)
{
    return CRC32Hash::Calculate(name, CRC32Hash::UNTIL_NUL, true);
}

void CNetworkHandlers::AddHandler(const char* name, CFunction* function, CResource* resource)
{
    auto handler = std::make_unique<tHandler>();
    handler->m_pFunction = function;
    handler->m_pResource = resource;
    m_Handlers[GetKey(name)].AddFirst(std::move(handler));
}

int CNetworkHandlers::RemoveHandlers(const char* name, CResource* resource)
{
    auto it = m_Handlers.find(GetKey(name));
    if (it == m_Handlers.end())
        return 0;
    return it->second.Remove([resource](const tHandler& h)
                             { return !resource || h.m_pResource == resource; });
}

void CNetworkHandlers::RemoveHandlers(CResource* resource)
{
    for (auto& entry : m_Handlers)
        entry.second.Remove([resource](const tHandler& h) { return h.m_pResource == resource; });
}

void CNetworkHandlers::Receive(CNetMachine* client, Stream* payload)
{
    tNetworkEvent event;
    if (!event.ReadName(payload))
        return;
    const std::string& name = event.m_Name;
    if (!event.ReadArguments(payload, m_pMachines ? m_pMachines->GetNetObjectMgr() : nullptr))
    {
        GLogMessage(LOG_WARNING, "Failed to read network arguments for network event %s.", name.c_str());
        return;
    }
    const CArgumentArray& arguments = *event.m_pArguments;
    CArgumentArray callArguments(arguments.GetCount() + 1);
    callArguments.AddObject(client);
    for (size_t i = 0; i < arguments.GetCount(); ++i)
        callArguments.Add(arguments.GetAt(i));
    bool ran = false;
    auto it = m_Handlers.find(GetKey(name.c_str()));
    if (it != m_Handlers.end())
    {
        it->second.Dispatch(
            [&](tHandler& handler)
            {
                handler.m_pFunction->Call(callArguments, nullptr);
                ran = true;
            });
    }
    if (!ran)
        GLogMessage(LOG_WARNING, "Network event %s not bound serverside", name.c_str());
}

bool CNetworkHandlers::Send(CNetMachine* client, const tNetworkEvent& event)
{
    Strong<Packet> packet = NewGamePacket(event);
    if (!packet)
        return false;
    if (client)
        return client->SendPacket(packet.Get(), PRIORITY_LOW, PACKET_RELIABLE, 0);
    return m_pMachines->Broadcast(packet.Get());
}

void CNetworkHandlers::RegisterFunctions(CScripting& scripting)
{
    ReflectedNamespace& global = scripting.m_Global;
    global.RegisterFunction("addNetworkHandler", "sc", AddNetworkHandler, this);
    global.RegisterFunction("removeNetworkHandler", "s", RemoveNetworkHandler, this);
    global.RegisterFunction("triggerNetworkEvent", "sx*", TriggerNetworkEvent, this);
}
} // namespace Zenthic3D
