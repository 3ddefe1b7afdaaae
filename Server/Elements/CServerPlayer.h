// The ped a client plays: always there for its own client, and the one whose driving decides who
// simulates the vehicle it drives.
#pragma once

#include <Server/Elements/CServerPed.h>

namespace Zenthic3D
{
class CServerPlayer : public CServerPed
{
public:
    static constexpr size_t BLOCK_SIZE = 48;

    explicit CServerPlayer(CGTAServerManager* manager);

    // Sync data: the ped record, then (except for GTA IV) the player's own fields.
    bool ReadSyncPacket(Stream* stream) override;
    bool WriteSyncPacket(Stream* stream) override;
    // Also moves the player at once on the clients that have it.
    bool SetPosition(const CVector3D& position) override;

private:
    // Relayed for the client, never interpreted here.
    struct tPlayerFields
    {
        uint16_t m_WordA = 0;
        std::array<uint8_t, BLOCK_SIZE> m_Block{};
        std::array<uint8_t, 4> m_Value{};
        bool m_bSwitch = true;
        uint16_t m_WordB = 4;
    };
    static bool ReadPlayerFields(CBinaryReader& reader, tPlayerFields& fields);
    bool WritePlayerFields(CBinaryWriter& writer) const;
    // A driver's syncer simulates the vehicle too, unless a script fixed the vehicle's syncer.
    void TakeOverVehicle();

    tPlayerFields m_PlayerFields;
};
} // namespace Zenthic3D
