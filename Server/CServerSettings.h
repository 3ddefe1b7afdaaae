// The general settings of server.xml, with their defaults; overridden in part by the command line.
#pragma once

#include <Engine/CPasswordHash.h>

#include <cstdint>
#include <string>

namespace Zenthic3D
{
enum eSyncMethod : uint8_t
{
    SYNC_METHOD_NONE = 0,
    SYNC_METHOD_INTERVAL = 1,
    SYNC_METHOD_REPLAY = 2,
};

// Texts held in fixed 64-byte fields keep at most this many bytes.
constexpr size_t MAX_SETTING_TEXT = 63;

struct CServerSettings
{
    std::string m_LogPath;
    std::string m_BindIP;
    std::string m_ServerName;
    std::string m_GameMode;
    std::string m_ServerListingURL;
    bool m_bServerBrowser = false;
    int32_t m_MaxPlayers = 32;
    bool m_bServerQuery = true;
    uint16_t m_Port = 22000;
    uint16_t m_HTTPPort = 22000;
    std::string m_HTTPURL;
    uint16_t m_RConPort = 23000;
    bool m_bHTTPServer = true;
    bool m_bRCon = false;
    CPasswordHash m_RConPassword;
    uint16_t m_SyncInterval = 30;
    int32_t m_WaitEventTimeout = 5;
    uint8_t m_SyncMethod = SYNC_METHOD_INTERVAL;
    // 0 immediate, 1 high, 2 medium, 3 low.
    uint8_t m_SyncPriority = 3;
    // Bit 0 reliable, bit 1 unsequenced.
    uint8_t m_SyncPacketFlags = 0;
    bool m_bDuplicateNames = false;
    // Transport connections from one IP address, joined or not.
    int32_t m_MaxConnectionsPerIP = 8;
    bool m_bMultithreaded = false;
    int32_t m_MinClientVersion[4] = {1, 0, 0, 0};
    CPasswordHash m_Password;
    // -1 for a game id nobody registered.
    int32_t m_GameNumber = 1;
    float m_StreamInDistance = 100.0f;
    float m_StreamOutDistance = 200.0f;
    uint16_t m_StreamInterval = 1000;
};
} // namespace Zenthic3D
