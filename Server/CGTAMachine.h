// A client of the served games: the generic machine with its file verification, its camera's interior,
// its trainers switch and its place in GTA IV's own multiplayer sessions.
#pragma once

#include <Multiplayer/CNetMachine.h>

#include <array>
#include <cstdint>

namespace Zenthic3D
{
class CGTAMachine : public CNetMachine
{
public:
    static constexpr size_t SESSION_INFO_SIZE = 256;

    CGTAMachine(CNetMachines* machines, bool trainers) : CNetMachine(machines), m_bTrainers(trainers) {}

    uint8_t GetCameraInterior() const { return m_CameraInterior; }
    // What the client reported; nothing is sent back.
    void StoreCameraInterior(uint8_t interior) { m_CameraInterior = interior; }
    // The server moves the client's camera: stored and sent.
    void SetCameraInterior(uint8_t interior);
    bool GetTrainers() const { return m_bTrainers; }
    // Sent only when it changes.
    void SetTrainers(bool trainers);

    // Stores the session and tells the client to quick-match, host or join it.
    void QuickMatch(int32_t mode, int32_t number);
    void HostSession(int32_t mode, int32_t number);
    void JoinSession(const CGTAMachine& other);
    // The session description the client published; false when it does not fit.
    bool StoreSessionInfo(const std::string& info);
    void ClearSessionInfo();
    // Both in a session, in different ones: they may not talk.
    bool IsInOtherSession(const CGTAMachine& other) const;

    bool m_bFilesVerified = false;
    bool m_bInSession = false;
    int32_t m_SessionMode = -1;
    int32_t m_SessionNumber = 0;
    bool m_bSessionInfoPresent = false;
    uint64_t m_SessionInfoLength = 0;
    std::array<uint8_t, SESSION_INFO_SIZE> m_SessionInfo{};

private:
    // Priority low, reliable, channel 0.
    void SendControl(Packet* packet);

    uint8_t m_CameraInterior = 0;
    bool m_bTrainers;
};
} // namespace Zenthic3D
