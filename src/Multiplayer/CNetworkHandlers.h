// Named messages exchanged with game clients: script handlers by event name (letter case ignored),
// newest first, and the packet that carries an event with its arguments.
#pragma once

#include <Engine/CArgumentArray.h>
#include <Engine/CFunction.h>
#include <Engine/CHandlerList.h>
#include <Engine/Strong.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Zenthic3D
{
class CNetMachine;
struct tNetworkEvent;
class CNetMachines;
class CResource;
class CScripting;
class Stream;

class CNetworkHandlers
{
public:
    CNetworkHandlers(CScripting& scripting, CNetMachines* machines);
    ~CNetworkHandlers();
    CNetworkHandlers(const CNetworkHandlers&) = delete;
    CNetworkHandlers& operator=(const CNetworkHandlers&) = delete;

    static uint32_t GetKey(const char* name);
    void AddHandler(const char* name, CFunction* function, CResource* resource);
    // The resource's handlers of the name (all of them without a resource); the number removed.
    int RemoveHandlers(const char* name, CResource* resource);
    // Every handler the resource registered.
    void RemoveHandlers(CResource* resource);
    // A network event packet's payload from a client: runs the handlers of its name.
    void Receive(CNetMachine* client, Stream* payload);
    // To one client (nothing for the console), or with no client to every connected peer.
    bool Send(CNetMachine* client, const tNetworkEvent& event);
    CNetMachines* GetMachines() const { return m_pMachines; }

private:
    struct tHandler
    {
        Strong<CFunction> m_pFunction;
        CResource* m_pResource;
    };
    // Newest first.
    using HandlerList = CHandlerList<tHandler>;

    void RegisterFunctions(CScripting& scripting);

    CNetMachines* m_pMachines;
    std::unordered_map<uint32_t, HandlerList> m_Handlers;
};
} // namespace Zenthic3D
