#include <Server/CGTAMachine.h>

#include <Multiplayer/GamePackets.h>

#include <cstring>

namespace Zenthic3D
{
void CGTAMachine::SetCameraInterior(uint8_t interior)
{
    m_CameraInterior = interior;
    SendControl(NewGamePacket(tCameraInterior{interior}).Get());
}

void CGTAMachine::SetTrainers(bool trainers)
{
    if (trainers == m_bTrainers)
        return;
    m_bTrainers = trainers;
    SendControl(NewGamePacket(tTrainers{static_cast<uint8_t>(trainers ? 1 : 0)}).Get());
}

void CGTAMachine::QuickMatch(int32_t mode, int32_t number)
{
    m_SessionMode = mode;
    m_SessionNumber = number;
    SendControl(NewGamePacket(tQuickMatch{mode, number}).Get());
}

void CGTAMachine::HostSession(int32_t mode, int32_t number)
{
    m_SessionMode = mode;
    m_SessionNumber = number;
    SendControl(NewGamePacket(tHostSession{mode, number}).Get());
}

void CGTAMachine::JoinSession(const CGTAMachine& other)
{
    m_SessionMode = other.m_SessionMode;
    m_SessionNumber = other.m_SessionNumber;
    tJoinSession join;
    join.m_Session = {m_SessionMode, m_SessionNumber};
    join.m_Index = other.m_Index;
    SendControl(NewGamePacket(join).Get());
}

bool CGTAMachine::StoreSessionInfo(const std::string& info)
{
    if (info.size() > m_SessionInfo.size())
        return false;
    memcpy(m_SessionInfo.data(), info.data(), info.size());
    m_SessionInfoLength = info.size();
    m_bSessionInfoPresent = true;
    return true;
}

void CGTAMachine::ClearSessionInfo()
{
    m_bSessionInfoPresent = false;
    m_SessionInfoLength = 0;
}

bool CGTAMachine::IsInOtherSession(const CGTAMachine& other) const
{
    return m_bInSession && other.m_bInSession && m_SessionNumber != other.m_SessionNumber;
}

void CGTAMachine::SendControl(Packet* packet)
{
    SendPacket(packet, PRIORITY_LOW, PACKET_RELIABLE, 0);
}
} // namespace Zenthic3D
