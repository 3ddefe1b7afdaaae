// The owner of the served games' world: the factory of the element types, the map loader, the clock and
// weather, the vehicle colour table, the game events and the element script classes.
#pragma once

#include <Server/Elements/CVehicleColours.h>
#include <Server/Elements/CWorld.h>
#include <Server/Elements/ElementTypes.h>

#include <Multiplayer/CNetObjectMgr.h>

namespace Zenthic3D
{
class CEventType;
class CGTAServer;
class ReflectedClass;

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
    CEventType* GetPedSpawnEvent() const { return m_pOnPedSpawn; }

private:
    // A map's "vehicle" and "pickup" nodes; the resource owns what they make.
    void LoadMapVehicle(const CElementChunk& node, CResource* resource);
    void LoadMapPickup(const CElementChunk& node, CResource* resource);

    CGTAServer* m_pGameServer;
    CVehicleColours m_VehicleColours;
    Strong<CWorld> m_pWorld;
    ReflectedClass* m_pClasses[ELEMENT_CLASS_COUNT] = {};
    CEventType* m_pOnPedSpawn = nullptr;
};
} // namespace Zenthic3D
