// A vehicle of the world: colours, locks, engine, damage and the peds in its nine seats. Its sync is
// sent only while someone sits in it.
#pragma once

#include <Server/Elements/CServerPhysical.h>

#include <Engine/Weak.h>

namespace Zenthic3D
{
class CServerPed;

// The visible damage of a vehicle as its syncer reports it. The kind decides how much of it travels.
struct tVehicleDamage
{
    static constexpr size_t DOOR_COUNT = 6;
    static constexpr size_t FLAG_COUNT = 4;
    static constexpr size_t PANEL_COUNT = 7;
    static constexpr size_t LIGHT_COUNT = 4;

    // 0 to 3: kind 1 carries everything, kind 2 the first two lights, the others nothing.
    uint8_t m_Kind = 0;
    // Two bits each, the flags one bit each.
    uint8_t m_Doors[DOOR_COUNT] = {};
    uint8_t m_Flags[FLAG_COUNT] = {};
    uint8_t m_Panels[PANEL_COUNT] = {};
    uint8_t m_Lights[LIGHT_COUNT] = {};

    bool Read(CBinaryReader& reader);
    bool Write(CBinaryWriter& writer) const;
    bool operator==(const tVehicleDamage& other) const;
};

class CServerVehicle : public CServerPhysical
{
public:
    static constexpr size_t SEAT_COUNT = 9;
    static constexpr size_t COLOUR_COUNT = 4;
    // The lock states a client knows; 1 is unlocked.
    static constexpr int32_t MAX_LOCKED_STATUS = 6;
    static constexpr int32_t UNLOCKED = 1;
    static constexpr int32_t LOCKED = 2;
    // Opaque black, the RGB colour a script leaves out.
    static constexpr uint32_t DEFAULT_RGB_COLOUR = 0xFF000000;
    static constexpr float FULL_HEALTH = 1000.0f;

    explicit CServerVehicle(CGTAServerManager* manager);
    // Out of line: the occupants' handles need the complete ped.
    ~CServerVehicle() override;

    // The element as a vehicle (a train too), or null.
    static CServerVehicle* FromElement(CNetObject* element);

    // The peds sitting in it leave it first: players and the peds of resources stay in the world, a
    // ped a client made goes with its vehicle.
    void Remove() override;
    // Create data: the entity's, then the flags, the lock and the colours. Sync data: the physical
    // record, then health, damage (except for GTA IV) and the values only the game reads.
    bool ReadCreatePacket(Stream* stream) override;
    bool ReadSyncPacket(Stream* stream) override;
    bool WriteCreatePacket(Stream* stream) override;
    bool WriteSyncPacket(Stream* stream) override;
    // An empty vehicle is not sent as sync.
    bool CanSendSync() override;
    bool CanSendSync(CNetMachine* machine) override;
    // A new model also gets one of its colour combinations (no colour packet of its own).
    void SetModelIndex(int32_t model) override;

    float GetHealth() const { return m_Health; }
    // Full health again; the clients that have the vehicle are told.
    void Fix();

    int32_t GetLockedStatus() const { return m_LockedStatus; }
    bool IsLocked() const { return m_LockedStatus > UNLOCKED; }
    // Tells the clients when the status changes.
    void SetDoorsLocked(int32_t status);
    bool GetEngine() const { return m_bEngine; }
    // Tells the clients when the state changes.
    void SetEngine(bool on);
    bool GetStrongGrip() const { return m_bStrongGrip; }
    // Server copy only: clients get it with the next create data.
    void SetStrongGrip(bool strongGrip) { m_bStrongGrip = strongGrip; }
    // Changed only by the syncer's relay; it travels in no record.
    bool GetRelaySwitch() const { return m_bRelaySwitch; }
    void SetRelaySwitch(bool on) { m_bRelaySwitch = on; }

    // The colours are four palette indices, or four 0xAARRGGBB values in RGB mode.
    bool IsRGBColourMode() const { return m_bRGBColours; }
    // Slots 0 to 3.
    uint8_t GetColour(size_t slot) const { return slot < COLOUR_COUNT ? m_Colours[slot] : 0; }
    uint32_t GetRGBColour(size_t slot) const { return slot < COLOUR_COUNT ? m_RGBColours[slot] : 0; }
    // Each of the setters below sends the colours only when they change. One index leaves the mode as
    // it is.
    void SetColour(size_t slot, uint8_t colour);
    void SetColours(uint8_t colour1, uint8_t colour2, uint8_t colour3, uint8_t colour4);
    void SetRGBColours(uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4);
    // One of the model's colour combinations in palette mode; unchanged (with a warning) for a model
    // without any. Sends nothing.
    void RandomiseColours();
    // Sends the current colours to the clients that have the vehicle.
    void ApplyColourChanges();

    const tVehicleDamage& GetDamage() const { return m_Damage; }

    // The ped in the seat, or null: a ped bound to the seat counts only while its own state still names
    // this vehicle and this seat.
    CServerPed* GetOccupant(size_t seat) const;
    // Peds bind themselves through their sync.
    void SetOccupant(size_t seat, CServerPed* ped);

protected:
    // The vehicle's fields of the create data, read whole before any is applied.
    struct tVehicleCreate
    {
        tEntityCreate m_Entity;
        bool m_bStrongGrip = false;
        bool m_bRGBColours = false;
        bool m_bEngine = false;
        uint8_t m_LockedStatus = UNLOCKED;
        uint8_t m_Colours[COLOUR_COUNT] = {};
        uint32_t m_RGBColours[COLOUR_COUNT] = {};
    };
    // The entity's fields are part of it.
    static bool ReadVehicleCreate(CBinaryReader& reader, tVehicleCreate& fields);
    void ApplyVehicleCreate(const tVehicleCreate& fields);

private:
    bool HasOccupant() const;

    float m_Health = FULL_HEALTH;
    // Relayed for the game, never interpreted here.
    float m_SyncValueA = 0.0f;
    float m_SyncValueB = 0.0f;
    float m_SyncValueC = 0.0f;
    bool m_bSyncSwitch = false;
    bool m_bStrongGrip = false;
    bool m_bEngine = false;
    bool m_bRelaySwitch = false;
    uint8_t m_Colours[COLOUR_COUNT] = {};
    bool m_bRGBColours = false;
    uint32_t m_RGBColours[COLOUR_COUNT] = {};
    int32_t m_LockedStatus = UNLOCKED;
    // Relayed for the game (except GTA IV), never interpreted here.
    bool m_bSyncSwitch2 = false;
    uint32_t m_SyncWord = 0;
    tVehicleDamage m_Damage;
    // Bit 0: two more floats follow in the sync.
    uint8_t m_ExtraFlags = 0;
    float m_ExtraValues[2] = {};
    Weak<CServerPed> m_Occupants[SEAT_COUNT];
};
} // namespace Zenthic3D
