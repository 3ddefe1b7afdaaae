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

class CNetMachine;
struct tNetworkEvent;
class CNetMachines;
namespace Zenthic3D
{
class CResource;
class CScripting;
class Stream;
} // namespace Zenthic3D

class CNetworkHandlers
{
public:
    CNetworkHandlers(Zenthic3D::CScripting& scripting, CNetMachines* machines);
    ~CNetworkHandlers();
    CNetworkHandlers(const CNetworkHandlers&) = delete;
    CNetworkHandlers& operator=(const CNetworkHandlers&) = delete;

    static uint32_t GetKey(const char* name);
    void AddHandler(const char* name, Zenthic3D::CFunction* function, Zenthic3D::CResource* resource);
    // The resource's handlers of the name (all of them without a resource); the number removed.
    int RemoveHandlers(const char* name, Zenthic3D::CResource* resource);
    // Every handler the resource registered.
    void RemoveHandlers(Zenthic3D::CResource* resource);
    // A network event packet's payload from a client: runs the handlers of its name.
    void Receive(CNetMachine* client, Zenthic3D::Stream* payload);
    // To one client (nothing for the console), or with no client to every connected peer.
    bool Send(CNetMachine* client, const tNetworkEvent& event);
    CNetMachines* GetMachines() const { return m_pMachines; }

private:
    struct tHandler
    {
        Zenthic3D::Strong<Zenthic3D::CFunction> m_pFunction;
        Zenthic3D::CResource* m_pResource;
    };
    // Newest first.
    using HandlerList = Zenthic3D::CHandlerList<tHandler>;

    void RegisterFunctions(Zenthic3D::CScripting& scripting);

    CNetMachines* m_pMachines;
    std::unordered_map<uint32_t, HandlerList> m_Handlers;
};
