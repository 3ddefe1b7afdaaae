#include <Server/Elements/CWorld.h>

#include <Server/CGTAServer.h>
#include <Server/Elements/CGTAServerManager.h>

#include <Engine/OS.h>
#include <Engine/ZenthicAssert.h>
#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/GamePackets.h>

namespace Zenthic3D
{
namespace
{
constexpr int32_t GAME_GTA_III = 1;
} // namespace

CWorld::CWorld(CGTAServerManager* manager)
    : m_pManager(manager), m_LastTick(static_cast<uint32_t>(OS::GetMilliseconds()))
{
}

ReflectedClass* CWorld::GetReflectedClass() const
{
    return m_pManager->GetScriptClass(CLASS_WORLD);
}

void CWorld::Process(double deltaSeconds, uint32_t nowMs)
{
    m_ResyncAccumulator += deltaSeconds;
    // The engine's clock is 32 bits wide here: the difference stays right across its wrap.
    m_WorldTimer += static_cast<uint32_t>(nowMs - m_LastTick);
    m_LastTick = nowMs;
    m_Clock.Process(deltaSeconds);
    if (m_ResyncAccumulator > RESYNC_PERIOD)
    {
        m_bClockDirty = true;
        m_bWeatherDirty = true;
        ForEachClient([this](CNetMachine* client) { SyncTimer(client); });
        m_ResyncAccumulator = 0.0;
    }
    if (m_bClockDirty)
    {
        ForEachClient([this](CNetMachine* client) { SyncClock(client); });
        m_bClockDirty = false;
    }
    if (m_bWeatherDirty)
    {
        ForEachClient([this](CNetMachine* client) { SyncWeather(client, m_bForceWeather); });
        m_bWeatherDirty = false;
    }
}

void CWorld::SyncJoined(CNetMachine* client)
{
    SyncMinuteDuration(client);
    SyncClock(client);
    SyncWeather(client, true);
    SyncTimer(client);
    SyncSSVBridge(client);
}

void CWorld::SyncClock(CNetMachine* client)
{
    if (!m_pManager->GetGameServer()->GetGameSettings().m_bTimeSync)
        return;
    tClock clock;
    clock.m_Hour = m_Clock.GetHour();
    clock.m_Minute = m_Clock.GetMinute();
    clock.m_MinuteFraction = static_cast<uint16_t>(m_Clock.GetMinuteFraction());
    Send(client, NewGamePacket(clock).Get());
}

void CWorld::SyncWeather(CNetMachine* client, bool force)
{
    if (!m_pManager->GetGameServer()->GetGameSettings().m_bWeatherSync)
        return;
    tWeather weather;
    weather.m_bForce = force;
    weather.m_Weather = m_Weather;
    Send(client, NewGamePacket(weather).Get());
}

void CWorld::SyncTimer(CNetMachine* client)
{
    Send(client, NewGamePacket(tWorldTimer{m_WorldTimer}).Get());
}

void CWorld::SyncMinuteDuration(CNetMachine* client)
{
    double milliseconds = m_Clock.GetMinuteDuration() * 1000.0;
    // A duration no 32-bit count of milliseconds can hold is sent as the nearest one that can.
    tMinuteDuration duration;
    duration.m_Value = !(milliseconds > INT32_MIN) ? INT32_MIN
                       : milliseconds >= INT32_MAX ? INT32_MAX
                                                   : static_cast<int32_t>(milliseconds);
    Send(client, NewGamePacket(duration).Get());
}

void CWorld::SyncSSVBridge(CNetMachine* client)
{
    if (client->m_GameID == GAME_GTA_III)
        Send(client, NewGamePacket(tSSVBridge{m_SSVBridge}).Get());
}

void CWorld::SetMinuteDuration(double seconds)
{
    m_Clock.SetMinuteDuration(seconds);
    ForEachClient([this](CNetMachine* client) { SyncMinuteDuration(client); });
}

void CWorld::SetWeather(uint8_t weather, bool force)
{
    m_Weather = weather;
    m_bForceWeather = force;
    m_bWeatherDirty = true;
}

void CWorld::SetSSVBridgeEnabled(bool enabled)
{
    m_SSVBridge = !enabled ? 0 : m_WorldTimer != 0 ? m_WorldTimer : SSV_BRIDGE_ENABLED;
    ForEachClient([this](CNetMachine* client) { SyncSSVBridge(client); });
}

template <class TSend> void CWorld::ForEachClient(TSend send)
{
    CNetMachines& machines = *m_pManager->GetMachines();
    int32_t game = m_pManager->GetGameServer()->GetSettings().m_GameNumber;
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
    {
        CNetMachine* client = machines.Get(index);
        if (!client || !client->m_pPeer)
            continue;
        // The handshake admits only the server's game; another one is reported and served anyway.
        ZASSERT(client->m_GameID == game);
        send(client);
    }
}

bool CWorld::Send(CNetMachine* client, Packet* packet)
{
    return client->SendPacket(packet, PRIORITY_LOW, PACKET_RELIABLE, 0);
}
} // namespace Zenthic3D
