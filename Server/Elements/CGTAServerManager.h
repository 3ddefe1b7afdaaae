// The owner of the served games' world: the factory of the element types, the map loader, the clock and
// weather, the vehicle colour table, the game events, the element script classes, the handler of the game
// actions clients report and the adoption of the elements clients make.
#pragma once

#include <Server/Elements/CGameActions.h>
#include <Server/Elements/CPeer2PeerSystem.h>
#include <Server/Elements/CVehicleColours.h>
#include <Server/Elements/CWorld.h>
#include <Server/Elements/ElementTypes.h>

#include <Multiplayer/CNetObjectMgr.h>

namespace Zenthic3D
{
class CEventType;
class CGTAServer;
class ReflectedClass;

// The events of the game world, in the order they are declared.
enum eGameEvent : uint8_t
{
    GAME_EVENT_PED_ENTER_VEHICLE,
    GAME_EVENT_PED_EXIT_VEHICLE,
    GAME_EVENT_PED_WASTED,
    GAME_EVENT_PED_SPAWN,
    GAME_EVENT_PED_FALL,
    GAME_EVENT_PED_JUMP,
    GAME_EVENT_PED_CROUCH,
    GAME_EVENT_PED_UNCROUCH,
    GAME_EVENT_PICKUP_COLLECTED,
    GAME_EVENT_COUNT,
};

class CGTAServerManager : public CNetObjectMgr
{
public:
    static constexpr int32_t GAME_GTA_IV = 5;

    explicit CGTAServerManager(CGTAServer* server);
    ~CGTAServerManager() override;

    // Peds, players, vehicles, trains, objects, buildings, blips, pickups and markers, with the stream
    // distances of the server's settings; null for any other type.
    CNetObject* Create(int32_t type) override;
    bool LoadMap(const CElementChunk* map, CResource* resource) override;

    CGTAServer* GetGameServer() const { return m_pGameServer; }
    // The game the server serves: records of some element types differ for GTA IV.
    bool IsGameIV() const;
    CVehicleColours& GetVehicleColours() { return m_VehicleColours; }
    CWorld& GetWorld() { return *m_pWorld; }
    ReflectedClass* GetScriptClass(eElementClass elementClass) const { return m_pClasses[elementClass]; }
    void SetScriptClass(eElementClass elementClass, ReflectedClass* reflectedClass)
    {
        m_pClasses[elementClass] = reflectedClass;
    }
    CEventType* GetGameEvent(eGameEvent event) const { return m_pGameEvents[event]; }
    CGameActions& GetGameActions() { return m_GameActions; }
    CPeer2PeerSystem& GetPeer2PeerSystem() { return m_Peer2Peer; }

private:
    // A map's "vehicle" and "pickup" nodes; the resource owns what they make.
    void LoadMapVehicle(const CElementChunk& node, CResource* resource);
    void LoadMapPickup(const CElementChunk& node, CResource* resource);

    CGTAServer* m_pGameServer;
    CVehicleColours m_VehicleColours;
    Strong<CWorld> m_pWorld;
    ReflectedClass* m_pClasses[ELEMENT_CLASS_COUNT] = {};
    CEventType* m_pGameEvents[GAME_EVENT_COUNT] = {};
    CGameActions m_GameActions{this};
    CPeer2PeerSystem m_Peer2Peer{this};
};
} // namespace Zenthic3D
