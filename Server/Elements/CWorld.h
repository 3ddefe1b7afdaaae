// The world every client shares: the clock, the weather, the world timer and GTA III's bridge. The server
// owns them, steps them every frame and tells clients when they join, when scripts change them and every
// ten seconds of frame time.
#pragma once

#include <Server/Elements/CGameClock.h>

#include <Engine/CBaseObject.h>

#include <cstdint>

namespace Zenthic3D
{
class CGTAServerManager;
class CNetMachine;
class Packet;

class CWorld : public CBaseObject
{
public:
    static constexpr int64_t SSV_BRIDGE_ENABLED = 1;
    // Seconds of frame time between full resynchronisations.
    static constexpr double RESYNC_PERIOD = 10.0;

    explicit CWorld(CGTAServerManager* manager);

    ReflectedClass* GetReflectedClass() const override;

    // One frame: `deltaSeconds` of frame time and the engine's millisecond clock now.
    void Process(double deltaSeconds, uint32_t nowMs);
    // What a client gets when it joins: minute duration, clock, forced weather, timer, bridge.
    void SyncJoined(CNetMachine* client);

    // Each sends its packet to one client; the clock and the weather only when the server syncs them, the
    // bridge only to GTA III clients.
    void SyncClock(CNetMachine* client);
    void SyncWeather(CNetMachine* client, bool force);
    void SyncTimer(CNetMachine* client);
    void SyncMinuteDuration(CNetMachine* client);
    void SyncSSVBridge(CNetMachine* client);

    CGameClock& GetClock() { return m_Clock; }
    // Clients get the clock within a frame.
    void MarkClockDirty() { m_bClockDirty = true; }
    // Every client is told at once.
    void SetMinuteDuration(double seconds);
    uint8_t GetWeather() const { return m_Weather; }
    // Blends into the weather, or with `force` switches at once; clients get it within a frame.
    void SetWeather(uint8_t weather, bool force);
    bool GetForceWeather() const { return m_bForceWeather; }
    int64_t GetWorldTimer() const { return m_WorldTimer; }
    int64_t GetSSVBridge() const { return m_SSVBridge; }
    // Enabling stamps the bridge with the world timer; GTA III clients are told at once.
    void SetSSVBridgeEnabled(bool enabled);

private:
    // Calls `send` for every connected client.
    template <class TSend> void ForEachClient(TSend send);
    bool Send(CNetMachine* client, Packet* packet);

    CGTAServerManager* m_pManager;
    CGameClock m_Clock;
    uint8_t m_Weather = 0;
    bool m_bForceWeather = false;
    bool m_bWeatherDirty = false;
    bool m_bClockDirty = false;
    uint32_t m_LastTick = 0;
    int64_t m_WorldTimer = 0;
    int64_t m_SSVBridge = SSV_BRIDGE_ENABLED;
    double m_ResyncAccumulator = 0.0;
};
} // namespace Zenthic3D
