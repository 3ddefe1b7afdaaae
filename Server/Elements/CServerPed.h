// A person of the world: health, weapon, and the vehicle seat it enters, sits in or leaves. Its syncer
// reports all of it; the server relays it and tells clients what scripts change.
#pragma once

#include <Server/Elements/CServerPhysical.h>

namespace Zenthic3D
{
class CServerVehicle;

enum eVehicleEnteringState : int32_t
{
    VEHICLE_STATE_NONE = 0,
    // The two steps of getting in.
    VEHICLE_STATE_ENTERING = 1,
    VEHICLE_STATE_GETTING_IN = 2,
    VEHICLE_STATE_INSIDE = 3,
    VEHICLE_STATE_EXITING = 4,
};

class CServerPed : public CServerPhysical
{
public:
    // Seats 0 (the driver) to 8.
    static constexpr uint8_t MAX_SEAT = 8;
    // The ped types the server makes: a script's ped, and a player's.
    static constexpr int32_t PEDTYPE_PLAYER1 = 0;
    static constexpr int32_t PEDTYPE_SPECIAL = 21;

    explicit CServerPed(CGTAServerManager* manager);

    // Create data: the entity's, then the ped type. Sync data: the ped record, which differs for GTA IV.
    bool ReadCreatePacket(Stream* stream) override;
    bool ReadSyncPacket(Stream* stream) override;
    bool WriteCreatePacket(Stream* stream) override;
    bool WriteSyncPacket(Stream* stream) override;
    // A ped in a vehicle exists only for the clients that have that vehicle.
    bool CanExistForMachine(CNetMachine* machine) override;
    // Also the current and the reported heading.
    void SetHeading(float heading) override;
    float GetHeading() const override { return m_Heading; }

    int32_t GetPedType() const { return m_PedType; }
    void SetPedType(int32_t pedType) { m_PedType = pedType; }
    float GetCurrentHeading() const { return m_CurrentHeading; }
    float GetHealth() const { return m_Health; }
    float GetArmour() const { return m_Armour; }
    uint16_t GetWeapon() const { return m_Weapon; }
    uint16_t GetWeaponAmmunition() const { return m_WeaponAmmunition; }
    uint16_t GetWeaponClipAmmunition() const { return m_WeaponClipAmmunition; }
    uint8_t GetWeaponState() const { return m_WeaponState; }
    bool IsWasted() const { return m_bWasted; }
    void SetWasted(bool wasted) { m_bWasted = wasted; }

    eVehicleEnteringState GetVehicleEnteringState() const { return m_VehicleState; }
    bool IsEnteringVehicle() const;
    bool IsExitingVehicle() const { return m_VehicleState == VEHICLE_STATE_EXITING; }
    // The network id of the vehicle the ped enters, sits in or leaves; -1 for none.
    int32_t GetVehicleId() const { return m_VehicleId; }
    // The seat field as last set, whatever the state.
    uint8_t GetSeat() const { return m_Seat; }
    // The vehicle the ped sits in (state inside), or null.
    CServerVehicle* GetVehicle() const;
    // The seat the ped sits in (state inside, with a vehicle), or -1.
    int32_t GetOccupiedSeat() const;
    // Stores the state and tells the clients that have the ped. The vehicle must exist on the ped's
    // syncer before the ped is placed in it, so the vehicles due there are created first. Without a
    // vehicle the seat is kept.
    void SetVehicleEnteringState(CServerVehicle* vehicle, uint8_t seat, eVehicleEnteringState state);
    // The weapon becomes the current one only with `makeCurrent`; the clients that have the ped are told
    // either way.
    void GiveWeapon(int32_t weapon, int32_t ammunition, bool makeCurrent);
    // Raises "OnPedSpawn" for the ped; its creator calls it once the ped is registered.
    void OnSpawned();

    // The block relayed by the other games' ped sync; the length may exceed what is stored.
    uint64_t GetPedExtensionLength() const { return m_PedExtensionLength; }

protected:
    // The ped sync record, read whole before any of it is applied.
    struct tPedSync
    {
        int32_t m_PedState = -1;
        CVector3D m_Position;
        CVector3D m_PedVector;
        CVector3D m_Velocity;
        float m_CurrentHeading = 0.0f;
        float m_Heading = 0.0f;
        float m_Health = 0.0f;
        uint8_t m_VehicleState = 0;
        int32_t m_VehicleId = -1;
        uint8_t m_Seat = 0;
        uint16_t m_Weapon = 0;
        // The other games.
        uint16_t m_WeaponAmmunition = 0;
        uint16_t m_WeaponClipAmmunition = 0;
        uint8_t m_WeaponState = 0;
        float m_Armour = 0.0f;
        uint8_t m_PedFlags = 0;
        bool m_bExtensionPresent = false;
        // GTA IV: the entity's block; the other games: the ped's, when present. The bytes are read only
        // for a length the block can hold.
        uint16_t m_ExtensionLength = 0;
        std::array<uint8_t, MAX_EXTENSION_SIZE> m_Extension;
    };
    // The GTA IV record and the other games' differ from the weapon on.
    bool ReadPedSync(CBinaryReader& reader, tPedSync& sync) const;
    void ApplyPedSync(const tPedSync& sync);
    bool WritePedSync(CBinaryWriter& writer) const;

private:
    int32_t m_PedType = PEDTYPE_PLAYER1;
    float m_CurrentHeading = 0.0f;
    float m_Heading = 0.0f;
    float m_Health = 100.0f;
    float m_Armour = 0.0f;
    uint8_t m_PedFlags = 0;
    eVehicleEnteringState m_VehicleState = VEHICLE_STATE_NONE;
    int32_t m_VehicleId = INVALID_NETWORK_ID;
    uint8_t m_Seat = 0;
    uint16_t m_Weapon = 0;
    uint16_t m_WeaponAmmunition = 0;
    uint16_t m_WeaponClipAmmunition = 0;
    uint8_t m_WeaponState = 0;
    bool m_bWasted = false;
    uint64_t m_PedExtensionLength = 0;
    std::array<uint8_t, MAX_EXTENSION_SIZE> m_PedExtension{};
};
} // namespace Zenthic3D
