// An entity that moves: it adds a velocity and a turn velocity to the entity's sync. Only a base of
// peds, vehicles and objects; never made on its own.
#pragma once

#include <Server/Elements/CServerEntity.h>

namespace Zenthic3D
{
class CServerPhysical : public CServerEntity
{
public:
    explicit CServerPhysical(CGTAServerManager* manager);

    // Sync data: matrix, velocity, turn velocity.
    bool ReadSyncPacket(Stream* stream) override;
    bool WriteSyncPacket(Stream* stream) override;

    // Server copies only: clients get them with the next sync.
    const CVector3D& GetVelocity() const { return m_Velocity; }
    void SetVelocity(const CVector3D& velocity) { m_Velocity = velocity; }
    const CVector3D& GetTurnVelocity() const { return m_TurnVelocity; }
    void SetTurnVelocity(const CVector3D& turnVelocity) { m_TurnVelocity = turnVelocity; }

protected:
    // The physical sync data, read whole before any of it is applied.
    struct tPhysicalSync
    {
        CMatrix4x4 m_Matrix;
        CVector3D m_Velocity;
        CVector3D m_TurnVelocity;
    };
    static bool ReadPhysicalSync(CBinaryReader& reader, tPhysicalSync& sync);
    void ApplyPhysicalSync(const tPhysicalSync& sync);
    bool WritePhysicalSync(CBinaryWriter& writer) const;

    CVector3D m_Velocity;
    CVector3D m_TurnVelocity;
};
} // namespace Zenthic3D
