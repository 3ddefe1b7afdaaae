// Something a ped can collect at a place of the world. Streamed by the pickup distances of the game
// settings; it sends no sync.
#pragma once

#include <Multiplayer/CNetObject.h>

#include <Engine/Mathematics/CVector3D.h>

namespace Zenthic3D
{
class CGTAServerManager;

class CServerPickup : public CNetObject
{
public:
    static constexpr uint8_t DEFAULT_PICKUP_TYPE = 2;

    explicit CServerPickup(CGTAServerManager* manager);

    // Create data: position, model, pickup type, value. No sync data of its own.
    bool ReadCreatePacket(Stream* stream) override;
    bool WriteCreatePacket(Stream* stream) override;
    bool SetPosition(const CVector3D& position) override;
    bool GetPosition(CVector3D& position) override;

    // Server copies only: clients get them with the create data.
    int32_t GetModel() const { return m_Model; }
    void SetModel(int32_t model) { m_Model = model; }
    uint8_t GetPickupType() const { return m_PickupType; }
    void SetPickupType(uint8_t type) { m_PickupType = type; }
    // Relayed for the game, never interpreted here.
    uint32_t GetPickupValue() const { return m_PickupValue; }
    void SetPickupValue(uint32_t value) { m_PickupValue = value; }

private:
    CVector3D m_Position;
    int32_t m_Model = 0;
    uint8_t m_PickupType = DEFAULT_PICKUP_TYPE;
    uint32_t m_PickupValue = 0;
};
} // namespace Zenthic3D
