#include <Server/CRConServer.h>

#include <Server/CBaseServer.h>
#include <Server/CRConLogger.h>

#include <Network/Packet.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/CFileSystem.h>
#include <Engine/Context.h>

#include <cstring>
#include <libwebsockets.h>

namespace Zenthic3D
{
namespace
{
constexpr char CONSOLE_FOLDER[] = "/console/";
constexpr char CONSOLE_PAGE[] = "index.html";
// The page's files are small; anything larger is not one of them.
constexpr int64_t MAX_CONSOLE_FILE = 256 * 1024;

// A single file name of letters, digits, '.', '-' and '_' that does not start with a dot.
bool IsConsoleFileName(const char* name)
{
    if (!*name || *name == '.')
        return false;
    for (const char* position = name; *position; ++position)
    {
        char character = *position;
        bool plain = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                     (character >= '0' && character <= '9') || character == '.' || character == '-' ||
                     character == '_';
        if (!plain)
            return false;
    }
    return true;
}
} // namespace

bool CRConServer::Start(uint16_t port, const CPasswordHash& password)
{
    SetPassword(password);
    return StartServer("", port);
}

void CRConServer::Auth(lws* connection, bool accepted)
{
    Strong<Packet> packet(new Packet(MESSAGE_LOGIN));
    CBinaryWriter(packet.Get()).WriteUInt8(accepted ? 1 : 0);
    Send(connection, packet->GetData(), packet->GetLength());
}

void CRConServer::Log(lws* connection, eLogType type, const char* text)
{
    Strong<Packet> packet(new Packet(MESSAGE_COMMAND));
    CBinaryWriter writer(packet.Get());
    writer.WriteUInt8(static_cast<uint8_t>(type));
    writer.WriteString(text, strlen(text));
    Send(connection, packet->GetData(), packet->GetLength());
}

int CRConServer::EventHandler(lws* connection, eWebEvent event, const tWebEventData& data)
{
    if (event != WEB_EVENT_HTTP_REQUEST)
        return CWebConnection::EventHandler(connection, event, data);
    const char* path = reinterpret_cast<const char*>(data.m_pData);
    if (path && (strcmp(path, "/") == 0 || strncmp(path, CONSOLE_FOLDER, sizeof(CONSOLE_FOLDER) - 1) == 0))
        return ServeConsolePage(connection, path);
    return m_Files.HandleRequest(connection, path);
}

int CRConServer::ServeConsolePage(lws* connection, const char* path)
{
    const char* name = strcmp(path, "/") == 0 ? CONSOLE_PAGE : path + sizeof(CONSOLE_FOLDER) - 1;
    if (!IsConsoleFileName(name))
        return ReplyStatus(connection, HTTP_STATUS_NOT_FOUND);
    std::string file = std::string(CONSOLE_FOLDER) + name;
    Strong<Stream> stream(GGlobal::m_pContext->GetFileSystem()->Open(file.c_str(), false));
    int64_t length = stream ? stream->GetLength() : -1;
    if (length < 0 || length > MAX_CONSOLE_FILE)
        return ReplyStatus(connection, HTTP_STATUS_NOT_FOUND);
    std::string body(static_cast<size_t>(length), '\0');
    if (stream->Read(body.data(), body.size()) != body.size())
        return ReplyStatus(connection, HTTP_STATUS_NOT_FOUND);
    return Reply(connection, 200, GetContentType(file), body.data(), body.size(), false);
}

void CRConServer::ProcessPacket(lws* connection, uint32_t packetType, Stream* payload)
{
    switch (packetType)
    {
    case MESSAGE_LOGIN:
        LogIn(connection, payload);
        break;
    case MESSAGE_COMMAND:
        if (GetUserData(connection) != AUTHENTICATED)
            Log(connection, LOG_ERROR, "Not authenticated");
        else
            RunCommand(connection, payload);
        break;
    default:
        break;
    }
}

void CRConServer::LogIn(lws* connection, Stream* payload)
{
    std::string password;
    if (!m_Password.IsSet() || !CBinaryReader(payload).ReadString(password))
    {
        Auth(connection, false);
        return;
    }
    uint32_t address = GetPeerAddress(connection);
    auto now = CPasswordBackOff::Clock::now();
    if (m_BackOff.IsBackingOff(address, now))
    {
        Auth(connection, false);
        return;
    }
    // A password with a zero byte in it is not the one that was configured.
    if (password.find('\0') != std::string::npos || !m_Password.Verify(password.c_str()))
    {
        m_BackOff.RecordFailure(address, now);
        Auth(connection, false);
        return;
    }
    m_BackOff.RecordSuccess(address);
    SetUserData(connection, AUTHENTICATED);
    Auth(connection, true);
}

void CRConServer::RunCommand(lws* connection, Stream* payload)
{
    CRConLogger logger(this, connection, m_pServer->GetResourceMgr().GetCommandHandlers());
    std::string line;
    if (!CBinaryReader(payload).ReadString(line))
        return;
    // The line ends at a zero byte, as every console line does.
    line.resize(strlen(line.c_str()));
    if (m_pServer->ConsoleCommand(line.c_str()))
        return;
    std::string warning =
        "'" + line.substr(0, line.find(' ')) +
        "' is not recognized as an internal or external command, operable program or batch file.";
    Log(connection, LOG_WARNING, warning.c_str());
}
} // namespace Zenthic3D
