// What clients report of the elements they simulate beyond their sync: peds getting into and out of
// vehicles, deaths, a vehicle's engine and switch, collected pickups, and the ped actions the server only
// passes on. Each report is raised as a game event for scripts first, then applied and relayed. Owned by
// the game's element manager; the game server hands it the packets of admitted clients.
#pragma once

#include <cstdint>

namespace Zenthic3D
{
class CEventType;
class CGTAServerManager;
class CNetMachine;
class CNetObject;
class CServerPed;
class Stream;
struct tPedVehicleAction;

class CGameActions
{
public:
    explicit CGameActions(CGTAServerManager* manager) : m_pManager(manager) {}

    // Acts on the packet when its type is one of the game actions; other types are left alone. False
    // only when the packet must not reach the generic dispatch either.
    bool Process(CNetMachine* sender, uint32_t type, Stream* payload);

private:
    // The element the id names when it is of the type and the sender simulates it; null otherwise.
    CNetObject* FindOwned(CNetMachine* sender, int32_t id, uint32_t type) const;
    CServerPed* FindOwnedPed(CNetMachine* sender, int32_t id) const;

    void VehicleAction(CNetMachine* sender, Stream* payload);
    void Exit(CServerPed* ped);
    void Enter(CServerPed* ped, const tPedVehicleAction& action);
    void Wasted(CNetMachine* sender, Stream* payload);
    void Engine(CNetMachine* sender, Stream* payload);
    void RelaySwitch(CNetMachine* sender, Stream* payload);
    void PickupCollected(CNetMachine* sender, Stream* payload);
    // False when the value is out of range.
    bool Vectors(CNetMachine* sender, Stream* payload);
    // A ped action that goes unchanged to every other client, after its event when it has one.
    template <class TRecord> void Relay(CNetMachine* sender, Stream* payload, CEventType* event);
    template <class TRecord>
    void RelayFromOwnedPed(CNetMachine* sender, const TRecord& record, CEventType* event);

    CGTAServerManager* m_pManager;
};
} // namespace Zenthic3D
