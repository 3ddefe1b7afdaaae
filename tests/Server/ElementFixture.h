// A game server whose transport records what it sends, with fake joined clients: element tests see the
// exact packets the elements send and to whom.
#pragma once

#include <Server/CGTAMachine.h>
#include <Server/CGTAServer.h>
#include <Server/Elements/CGTAServerManager.h>

#include <Engine/CMemoryStream.h>
#include <Engine/CUnlimitedStream.h>
#include <Multiplayer/CNetMachines.h>
#include <Network/CNetSystem.h>
#include <Network/Packet.h>

#include "../Support/PacketBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ElementTest
{
using namespace Zenthic3D;

class CRecordingNetSystem : public CNetSystem
{
public:
    struct tSent
    {
        // Null for a broadcast.
        void* m_pPeer;
        uint32_t m_Type;
        // Without the frame.
        std::string m_Payload;
        ePacketFlags m_Flags;
        uint8_t m_Channel;
    };

    bool Connect(const char*, uint16_t) override { return false; }
    void Disconnect(void* peer, uint32_t reason) override { m_Disconnects.emplace_back(peer, reason); }
    void Update() override {}
    bool SendPacket(void* peer, Packet* packet, ePacketPriority, ePacketFlags flags, uint8_t channel) override
    {
        Record(peer, packet, flags, channel);
        return true;
    }
    bool SendHostPacket(Packet*, ePacketPriority, ePacketFlags, uint8_t) override { return false; }
    bool SendEveryonePacket(Packet* packet, ePacketPriority, ePacketFlags flags, uint8_t channel) override
    {
        Record(nullptr, packet, flags, channel);
        return true;
    }
    bool GetIPAddress(void*, CIPAddress&) override { return false; }
    uint32_t GetLastPing(void*) override { return 0xFFFFFFFF; }

    // The payloads of one type sent to the peer (null: broadcasts), in order.
    std::vector<std::string> Payloads(uint32_t type, void* peer) const
    {
        std::vector<std::string> payloads;
        for (const tSent& sent : m_Sent)
        {
            if (sent.m_Type == type && sent.m_pPeer == peer)
                payloads.push_back(sent.m_Payload);
        }
        return payloads;
    }

    std::vector<tSent> m_Sent;
    std::vector<std::pair<void*, uint32_t>> m_Disconnects;

private:
    void Record(void* peer, Packet* packet, ePacketFlags flags, uint8_t channel)
    {
        const char* data = reinterpret_cast<const char*>(packet->GetData());
        uint32_t type;
        memcpy(&type, data + 4, sizeof(type));
        m_Sent.push_back({peer, type, std::string(data + 8, static_cast<size_t>(packet->GetLength()) - 8),
                          flags, channel});
    }
};

class CElementFixture : public ::testing::Test
{
protected:
    CElementFixture() : m_Manager(m_Server.GetManager()) { m_Server.GetNetMachines().SetNetSystem(&m_Net); }
    ~CElementFixture() override
    {
        for (size_t index = 0; index < CNetMachines::CONSOLE_INDEX; ++index)
            m_Server.GetNetMachines().Set(index, nullptr);
    }

    // A joined game client in the slot; its peer is how the recorder names it.
    CGTAMachine* AddClient(int32_t index)
    {
        CNetMachines& machines = m_Server.GetNetMachines();
        Strong<CGTAMachine> client(new CGTAMachine(&machines, true));
        client->m_Index = index;
        client->m_GameID = m_Server.GetSettings().m_GameNumber;
        client->m_bJoined = true;
        client->m_pPeer = PeerOf(index);
        machines.Set(static_cast<size_t>(index), client.Get());
        return client.Get();
    }
    static void* PeerOf(int32_t index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1); }

    template <class T> Strong<T> Make(uint32_t type)
    {
        return Strong<T>(static_cast<T*>(m_Manager.Create(static_cast<int32_t>(type))));
    }
    // Registered and already created on the clients given.
    template <class T> Strong<T> Place(uint32_t type, std::initializer_list<CNetMachine*> clients = {})
    {
        Strong<T> element = Make<T>(type);
        EXPECT_TRUE(m_Manager.RegisterNetObject(element.Get()));
        for (CNetMachine* client : clients)
            element->SetCreatedFor(client, true);
        return element;
    }

    void SetGameIV(bool on) { m_Server.GetSettings().m_GameNumber = on ? CGTAServerManager::GAME_GTA_IV : 1; }

    // The recorder outlives the server, whose shutdown still sends.
    CRecordingNetSystem m_Net;
    CGTAServer m_Server;
    CGTAServerManager& m_Manager;
};

inline std::string Written(bool (CNetObject::*write)(Stream*), CNetObject* element, bool* ok = nullptr)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream());
    bool written = (element->*write)(stream.Get());
    if (ok)
        *ok = written;
    return std::string(reinterpret_cast<const char*>(stream->GetData()),
                       static_cast<size_t>(stream->GetLength()));
}

inline std::string CreateData(CNetObject* element)
{
    return Written(&CNetObject::WriteCreatePacket, element);
}

inline std::string SyncData(CNetObject* element)
{
    return Written(&CNetObject::WriteSyncPacket, element);
}

// Reads the bytes with the element's reader; `rest` receives what it left unread.
inline bool ReadInto(bool (CNetObject::*read)(Stream*), CNetObject* element, const std::string& bytes,
                     int64_t* rest = nullptr)
{
    Strong<CMemoryStream> stream(new CMemoryStream(bytes.data(), bytes.size()));
    bool read_ = (element->*read)(stream.Get());
    if (rest)
        *rest = stream->GetLength() - stream->Tell();
    return read_;
}

// Expected record bytes, written out by hand (little-endian) independently of the elements' writers.
using CRecordBytes = CPacketBytes;
} // namespace ElementTest
