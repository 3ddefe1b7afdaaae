#include <Server/GameServerScriptFunctions.h>

#include <Server/CGTAMachine.h>
#include <Server/CGTAServer.h>

#include <Engine/CDefineHandlers.h>
#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Multiplayer/GamePackets.h>

namespace Zenthic3D
{
namespace
{
struct tConstant
{
    const char* m_pszName;
    int32_t m_Value;
};

const tConstant GAME_CONSTANTS[] = {
    {"SERVER_VERSION_MAJOR", 1}, {"SERVER_VERSION_MINOR", 6}, {"SERVER_VERSION_PATCH", 2},
    {"GAME_UNKNOWN", 0},         {"GAME_GTA_III", 1},         {"GAME_GTA_VC", 2},
    {"GAME_GTA_SA", 3},          {"GAME_GTA_IV", 5},          {"GAME_BULLY", 7},
    {"GAME_MAFIA_ONE", 10},      {"GAME_MAFIA_TWO", 11},      {"GAME_MAFIA_THREE", 12},
    {"GAME_MAFIA_ONE_DE", 13},
};

constexpr float DEFAULT_FADE_DURATION = 1.0f;

CGTAServer* Server(void* userData)
{
    return static_cast<CGTAServer*>(userData);
}

CWorld& World(void* userData)
{
    return Server(userData)->GetManager().GetWorld();
}

CGameClock& Clock(void* userData)
{
    return World(userData).GetClock();
}

// Every machine of the game server is one of its own.
bool CheckClient(CNativeState* state, void* userData, int index, CGTAMachine*& client)
{
    CNetMachine* machine;
    if (!state->CheckClass(Server(userData)->GetNetMachines().GetClientClass(), index, false, machine))
        return false;
    client = static_cast<CGTAMachine*>(machine);
    return true;
}

bool GetThisClient(CNativeState* state, void* userData, CGTAMachine*& client)
{
    CNetMachine* machine;
    if (!state->GetThis(Server(userData)->GetNetMachines().GetClientClass(), machine))
        return false;
    client = static_cast<CGTAMachine*>(machine);
    return true;
}

// The world.

bool GetWeather(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(static_cast<int32_t>(World(userData).GetWeather()));
    return true;
}

// Only the low byte is the weather: the games know no more.
template <bool Force> bool SetWeather(CNativeState* state, int, void* userData)
{
    int64_t weather;
    if (!state->CheckNumber(0, weather))
        return false;
    World(userData).SetWeather(static_cast<uint8_t>(weather), Force);
    return true;
}

bool GetSSVBridgeEnabled(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddBoolean(World(userData).GetSSVBridge() != 0);
    return true;
}

bool SetSSVBridgeEnabled(CNativeState* state, int, void* userData)
{
    bool enabled;
    if (!state->CheckBoolean(0, enabled))
        return false;
    World(userData).SetSSVBridgeEnabled(enabled);
    return true;
}

bool GetMinuteDuration(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(Clock(userData).GetMinuteDuration());
    return true;
}

bool SetMinuteDuration(CNativeState* state, int, void* userData)
{
    double seconds;
    if (!state->CheckNumber(0, seconds))
        return false;
    World(userData).SetMinuteDuration(seconds);
    return true;
}

template <uint8_t (CGameClock::*Get)() const> bool GetClockUnit(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(static_cast<int32_t>((Clock(userData).*Get)()));
    return true;
}

// The hour or the minute; what overflows carries into the larger units.
template <void (CGameClock::*Set)(int64_t)> bool SetClockUnit(CNativeState* state, int, void* userData)
{
    int64_t value;
    if (!state->CheckNumber(0, value))
        return false;
    (Clock(userData).*Set)(value);
    World(userData).MarkClockDirty();
    return true;
}

bool GetSecond(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(Clock(userData).GetSecond());
    return true;
}

bool SetSecond(CNativeState* state, int, void* userData)
{
    double seconds;
    if (!state->CheckNumber(0, seconds))
        return false;
    if (!Clock(userData).SetSecond(seconds))
        return state->Error("Invalid number of seconds");
    World(userData).MarkClockDirty();
    return true;
}

bool GetDay(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(Clock(userData).GetDay());
    return true;
}

// Clients never see the day: nothing is sent.
bool SetDay(CNativeState* state, int, void* userData)
{
    int32_t day;
    if (!state->CheckNumber(0, day))
        return false;
    Clock(userData).SetDay(day);
    return true;
}

// A client's camera.

bool FadeCamera(CNativeState* state, int argumentCount, void* userData)
{
    CGTAMachine* client;
    tCameraFade fade;
    fade.m_Duration = DEFAULT_FADE_DURATION;
    if (!CheckClient(state, userData, 0, client) || !state->CheckBoolean(1, fade.m_bFadeIn) ||
        (argumentCount > 2 && !state->CheckNumber(2, fade.m_Duration)) ||
        (argumentCount > 3 && !state->CheckNumber(3, fade.m_Colour)))
        return false;
    client->SendPacket(NewGamePacket(fade).Get(), PRIORITY_LOW, PACKET_RELIABLE, 0);
    return true;
}

bool GetCameraInterior(CNativeState* state, int, void* userData)
{
    CGTAMachine* client;
    if (!GetThisClient(state, userData, client))
        return false;
    state->m_RVal.AddNumber(static_cast<int32_t>(client->GetCameraInterior()));
    return true;
}

bool SetCameraInterior(CNativeState* state, int, void* userData)
{
    CGTAMachine* client;
    int64_t interior;
    if (!GetThisClient(state, userData, client) || !state->CheckNumber(0, interior))
        return false;
    client->SetCameraInterior(static_cast<uint8_t>(interior));
    return true;
}

bool GetTrainers(CNativeState* state, int, void* userData)
{
    CGTAMachine* client;
    if (!GetThisClient(state, userData, client))
        return false;
    state->m_RVal.AddBoolean(client->GetTrainers());
    return true;
}

bool SetTrainers(CNativeState* state, int, void* userData)
{
    CGTAMachine* client;
    bool trainers;
    if (!GetThisClient(state, userData, client) || !state->CheckBoolean(0, trainers))
        return false;
    client->SetTrainers(trainers);
    return true;
}

// GTA IV's sessions.

bool CheckGameIV(CNativeState* state, void* userData)
{
    return Server(userData)->IsGameIV() || state->Error("GTA IV specific function.");
}

template <void (CGTAMachine::*Start)(int32_t, int32_t)>
bool StartSession(CNativeState* state, int, void* userData)
{
    CGTAMachine* client;
    int32_t mode;
    int32_t number;
    if (!CheckGameIV(state, userData) || !CheckClient(state, userData, 0, client) ||
        !state->CheckNumber(1, mode) || !state->CheckNumber(2, number))
        return false;
    (client->*Start)(mode, number);
    return true;
}

bool JoinSession(CNativeState* state, int, void* userData)
{
    CGTAMachine* client;
    CGTAMachine* other;
    if (!CheckGameIV(state, userData) || !CheckClient(state, userData, 0, client) ||
        !CheckClient(state, userData, 1, other))
        return false;
    client->JoinSession(*other);
    return true;
}

// The game's server settings.

bool GetSyncLocalEntities(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddBoolean(Server(userData)->GetGameSettings().m_bSyncLocalEntities);
    return true;
}

// The pickup stream distances: pickups made from now on get the new value.
template <float CGTAServer::tGameSettings::*Field>
bool GetPickupDistance(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(Server(userData)->GetGameSettings().*Field);
    return true;
}

template <float CGTAServer::tGameSettings::*Field>
bool SetPickupDistance(CNativeState* state, int, void* userData)
{
    float distance;
    if (!state->CheckNumber(0, distance))
        return false;
    Server(userData)->GetGameSettings().*Field = distance;
    return true;
}

void RegisterWorld(CGTAServer* server, ReflectedNamespace& gta)
{
    gta.RegisterFunction("forceWeather", "i", SetWeather<true>, server);
    gta.AddProperty(server, "weather", ARGUMENT_INTEGER, GetWeather, SetWeather<false>);
    gta.AddProperty(server, "ssvBridgeEnabled", ARGUMENT_BOOLEAN, GetSSVBridgeEnabled, SetSSVBridgeEnabled);
    ReflectedNamespace* time = gta.AddNamespace("time");
    time->AddProperty(server, "minuteDuration", ARGUMENT_INTEGER, GetMinuteDuration, SetMinuteDuration);
    time->AddProperty(server, "hour", ARGUMENT_INTEGER, GetClockUnit<&CGameClock::GetHour>,
                      SetClockUnit<&CGameClock::SetHour>);
    time->AddProperty(server, "minute", ARGUMENT_INTEGER, GetClockUnit<&CGameClock::GetMinute>,
                      SetClockUnit<&CGameClock::SetMinute>);
    time->AddProperty(server, "second", ARGUMENT_FLOAT, GetSecond, SetSecond);
    time->AddProperty(server, "day", ARGUMENT_FLOAT, GetDay, SetDay);
}

void RegisterServerSettings(CGTAServer* server, ReflectedNamespace& global)
{
    ReflectedNamespace* ns = global.AddNamespace("server");
    ns->AddProperty(server, "syncLocalEntities", ARGUMENT_BOOLEAN, GetSyncLocalEntities);
    ns->AddProperty(server, "pickupStreamInDistance", ARGUMENT_FLOAT,
                    GetPickupDistance<&CGTAServer::tGameSettings::m_PickupStreamInDistance>,
                    SetPickupDistance<&CGTAServer::tGameSettings::m_PickupStreamInDistance>);
    ns->AddProperty(server, "pickupStreamOutDistance", ARGUMENT_FLOAT,
                    GetPickupDistance<&CGTAServer::tGameSettings::m_PickupStreamOutDistance>,
                    SetPickupDistance<&CGTAServer::tGameSettings::m_PickupStreamOutDistance>);
}
} // namespace

void RegisterGameServerFunctions(CGTAServer* server)
{
    CScripting& scripting = server->GetResourceMgr().GetScripting();
    ReflectedNamespace& global = scripting.m_Global;
    ReflectedNamespace* gta = global.AddNamespace("gta");
    for (const tConstant& constant : GAME_CONSTANTS)
        server->GetResourceMgr().GetDefineHandlers().Define(constant.m_pszName, constant.m_Value);
    RegisterWorld(server, *gta);
    gta->RegisterFunction("fadeCamera", "xb|fi", FadeCamera, server);
    global.RegisterFunction("fadeCamera", "xb|fi", FadeCamera, server, true);
    gta->RegisterFunction("quickMatch", "xii", StartSession<&CGTAMachine::QuickMatch>, server);
    gta->RegisterFunction("hostSession", "xii", StartSession<&CGTAMachine::HostSession>, server);
    gta->RegisterFunction("joinSession", "xx", JoinSession, server);
    ReflectedClass* client = server->GetNetMachines().GetClientClass();
    client->AddProperty(server, "cameraInterior", ARGUMENT_INTEGER, GetCameraInterior, SetCameraInterior);
    client->AddProperty(server, "trainers", ARGUMENT_BOOLEAN, GetTrainers, SetTrainers);
    RegisterServerSettings(server, global);
}
} // namespace Zenthic3D
