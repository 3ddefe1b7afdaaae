// One participant of the session as the server sees it: a connected game client or the server's
// console. Scripts see it as a "Client".
#pragma once

#include <Engine/CArgumentMap.h>
#include <Engine/CBaseObject.h>
#include <Engine/Weak.h>
#include <Multiplayer/GamePackets.h>
#include <Network/CIPAddress.h>
#include <Network/NetTypes.h>

#include <cstdint>
#include <string>

namespace Zenthic3D
{
class CNetMachines;
class CNetObject;
class Packet;
class Stream;

class CNetMachine : public CBaseObject
{
public:
    static constexpr int32_t INVALID_CLIENT_ID = -1;

    explicit CNetMachine(CNetMachines* machines);

    ReflectedClass* GetReflectedClass() const override;

    // False for the console, without a server, or for a null packet.
    bool SendPacket(Packet* packet, ePacketPriority priority, ePacketFlags flags, uint8_t channel);
    CNetObject* GetPlayer() const;
    int32_t GetPlayerID() const { return m_PlayerID; }
    // Names the element after the machine and tells everyone; null clears the player.
    void SetPlayer(CNetObject* player);
    // Tells a joined client which element is its player: -1 until the element exists there.
    void SendPlayer();
    // Tells everyone the machine's administrator and console flags.
    void SendUpdate();
    // A null or missing value removes the key; false (nothing changed) when the value cannot be stored.
    bool SetData(const char* key, const CArgument* value, bool sync);
    bool RemoveData(const char* key);
    void ClearData();
    const CArgumentMap& GetData() const { return m_ElementData; }
    // The record that describes the machine to clients, indexed by its slot; it shares the data values.
    tMachineRecord GetRecord() const;
    uint8_t GetFlags() const;

    CNetMachines* GetMachines() const { return m_pMachines; }

    CIPAddress m_Address;
    // The transport's connection; null for the console and once the client has left.
    void* m_pPeer = nullptr;
    std::string m_GameName;
    int32_t m_GameID = -1;
    int32_t m_Index = INVALID_CLIENT_ID;
    std::string m_Name;
    bool m_bJoined = false;
    bool m_bAdministrator = false;
    bool m_bConsole = false;
    bool m_bElementsEnabled = true;

private:
    CNetMachines* m_pMachines;
    // Kept as the base: the element type is not known here.
    Weak<CBaseObject> m_pPlayer;
    int32_t m_PlayerID = -1;
    CArgumentMap m_ElementData{8};
};
} // namespace Zenthic3D
