// A sphere marked in the world. Streamed by distance; it sends no sync.
#pragma once

#include <Multiplayer/CNetObject.h>

#include <Engine/Mathematics/CVector3D.h>

namespace Zenthic3D
{
class CGTAServerManager;

class CServerMarker : public CNetObject
{
public:
    explicit CServerMarker(CGTAServerManager* manager);

    // Create data: position, radius. No sync data of its own.
    bool ReadCreatePacket(Stream* stream) override;
    bool WriteCreatePacket(Stream* stream) override;
    bool SetPosition(const CVector3D& position) override;
    bool GetPosition(CVector3D& position) override;

    // Server copy only: clients get it with the create data.
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius) { m_Radius = radius; }

private:
    CVector3D m_Position;
    float m_Radius = 1.0f;
};
} // namespace Zenthic3D
