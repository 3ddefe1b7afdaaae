// A train: a vehicle held to a track. Distance does not stream it; its syncer always has it. While on
// the track only its place along it travels; a derailed train sends its full physical state.
#pragma once

#include <Server/Elements/CServerVehicle.h>

namespace Zenthic3D
{
class CServerTrain : public CServerVehicle
{
public:
    explicit CServerTrain(CGTAServerManager* manager);

    // Create data: the vehicle's, then the train flags and the track. Sync data: the train flags, then
    // the physical record when derailed, else the track position and the speed.
    bool ReadCreatePacket(Stream* stream) override;
    bool ReadSyncPacket(Stream* stream) override;
    bool WriteCreatePacket(Stream* stream) override;
    bool WriteSyncPacket(Stream* stream) override;

    // Server copies only: none of them sends a packet of its own.
    uint8_t GetTrack() const { return m_Track; }
    void SetTrack(uint8_t track) { m_Track = track; }
    float GetTrackPosition() const { return m_TrackPosition; }
    void SetTrackPosition(float position) { m_TrackPosition = position; }
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float speed) { m_Speed = speed; }
    bool IsDerailed() const { return m_bDerailed; }
    void SetDerailed(bool derailed) { m_bDerailed = derailed; }
    bool GetHeadlights() const { return m_bHeadlights; }
    void SetHeadlights(bool on) { m_bHeadlights = on; }
    bool GetTaillights() const { return m_bTaillights; }
    void SetTaillights(bool on) { m_bTaillights = on; }

private:
    uint8_t GetTrainFlags() const;

    uint8_t m_Track = 0;
    // Relayed for the game, never interpreted here.
    bool m_bTrainFlag = false;
    bool m_bDerailed = false;
    bool m_bHeadlights = true;
    bool m_bTaillights = true;
    float m_TrackPosition = 0.0f;
    float m_Speed = 0.0f;
};
} // namespace Zenthic3D
