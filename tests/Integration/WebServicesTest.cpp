// The server's TCP side against the real executable: client files over HTTP on the HTTP port and the
// remote-console port, and the remote console's log-in, commands and frame reading.
#include "RawHttp.h"
#include "ServerProcess.h"
#include "WebSocketClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
constexpr char PASSWORD[] = "open sesame";
constexpr char MAGIC[] = {0x02, 0x34, 0x52, 0x54};

std::string Get(uint16_t port, const std::string& path)
{
    return RawHttpRequest(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

int StatusOf(uint16_t port, const std::string& path)
{
    HttpResponse response;
    return ParseHttpResponse(Get(port, path), response) ? response.m_Status : 0;
}

std::string U32(uint32_t value)
{
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8),
                       static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
}

std::string LengthPrefixed(const std::string& text)
{
    std::string bytes;
    size_t length = text.size();
    do
    {
        uint8_t group = length & 0x7F;
        length >>= 7;
        bytes.push_back(static_cast<char>(length ? group | 0x80 : group));
    } while (length);
    return bytes + text;
}

// An operator's message: marker, magic, type, string.
std::string Message(uint32_t type, const std::string& text)
{
    return std::string("\x86", 1) + std::string(MAGIC, 4) + U32(type) + LengthPrefixed(text);
}

struct tReply
{
    uint32_t m_Type = 0;
    uint8_t m_Byte = 0; // the log type, or the log-in result
    std::string m_Text;
};

bool Receive(WebSocketClient& client, tReply& reply)
{
    WebSocketClient::Frame frame;
    if (!client.Receive(frame) || frame.m_Opcode != WebSocketClient::OPCODE_BINARY ||
        frame.m_Payload.size() < 9 || frame.m_Payload.compare(0, 4, std::string(MAGIC, 4)) != 0)
        return false;
    const std::string& payload = frame.m_Payload;
    reply.m_Type = static_cast<uint8_t>(payload[4]) | static_cast<uint8_t>(payload[5]) << 8;
    reply.m_Byte = static_cast<uint8_t>(payload[8]);
    reply.m_Text.clear();
    size_t position = 9;
    size_t length = 0;
    for (int shift = 0; position < payload.size(); shift += 7)
    {
        uint8_t group = static_cast<uint8_t>(payload[position++]);
        length |= static_cast<size_t>(group & 0x7F) << shift;
        if (!(group & 0x80))
        {
            reply.m_Text = payload.substr(position, length);
            break;
        }
    }
    return true;
}

// The answer to a log-in: 1 accepted, 0 refused, -1 none.
int LogIn(WebSocketClient& client, const std::string& password)
{
    tReply reply;
    if (!client.SendBinary(Message(2, password)) || !Receive(client, reply) || reply.m_Type != 2)
        return -1;
    return reply.m_Byte;
}

class WebServices : public ::testing::Test
{
protected:
    void Start(const std::string& extra, std::vector<std::string> arguments = {"-noinput"})
    {
        m_GamePort = FindFreeUdpPort();
        m_RConPort = FindFreeTcpPort();
        m_Server.WriteFile("resources/files/meta.xml",
                           "<meta><file src=\"logo.png\" type=\"client\"/>"
                           "<script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_Server.WriteFile("resources/files/logo.png", "PNG-BYTES");
        m_Server.WriteFile("resources/files/main.lua", "print('files running')");
        m_Server.WriteFile("server.xml", "<server><port>" + std::to_string(m_GamePort) + "</port><rconport>" +
                                             std::to_string(m_RConPort) + "</rconport>" + extra +
                                             "<resources><resource src=\"files\"/></resources></server>");
        m_Server.Start(arguments);
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    void StartConsole(const std::string& extra = std::string("<rconpassword>") + PASSWORD + "</rconpassword>")
    {
        Start("<rcon>true</rcon>" + extra);
        ASSERT_TRUE(m_Console.Connect(m_RConPort)) << m_Console.GetError();
    }

    // The published client file's name, its hash.
    std::string ClientFileHash() const
    {
        for (const auto& entry :
             fs::directory_iterator(fs::path(m_Server.GetFolder()) / "htdocs/resources/files"))
            return entry.path().filename().string();
        return {};
    }

    void ExpectLine(uint8_t logType, const std::string& text)
    {
        tReply reply;
        ASSERT_TRUE(Receive(m_Console, reply)) << "expected " << text;
        EXPECT_EQ(reply.m_Type, 1u);
        EXPECT_EQ(reply.m_Byte, logType) << reply.m_Text;
        EXPECT_EQ(reply.m_Text, text);
    }

    ServerProcess m_Server;
    WebSocketClient m_Console;
    uint16_t m_GamePort = 0;
    uint16_t m_RConPort = 0;
};
} // namespace

TEST_F(WebServices, ClientFilesAndTheSignatureOnBothPorts)
{
    StartConsole();
    std::string hash = ClientFileHash();
    ASSERT_EQ(hash.size(), 64u);
    for (uint16_t port : {m_Server.GetHttpPort(), m_RConPort})
    {
        SCOPED_TRACE(port);
        HttpResponse response;
        ASSERT_TRUE(ParseHttpResponse(Get(port, "/resources/files/" + hash), response));
        EXPECT_EQ(response.m_Status, 200);
        EXPECT_EQ(response.m_Body, "PNG-BYTES");
        for (const char* path : {"/sig", "/SIG", "/Sig"})
        {
            ASSERT_TRUE(ParseHttpResponse(Get(port, path), response)) << path;
            EXPECT_EQ(response.m_Status, 200);
            EXPECT_EQ(response.m_Body, "DAVO");
            EXPECT_EQ(response.GetHeader("Content-Type"), "text/html");
            EXPECT_EQ(response.GetHeader("Connection"), "close");
        }
        // The signature closes the connection even when the request asked to keep it.
        std::string kept =
            RawHttpRequest(port, "GET /sig HTTP/1.1\r\nHost: x\r\n\r\n", std::chrono::seconds(3));
        EXPECT_NE(kept.find("DAVO"), std::string::npos);
    }
}

// The console port's page comes from the server's own data: only its plain file names, nothing next
// to it or above it.
TEST_F(WebServices, TheConsolePageServesOnlyItsOwnFiles)
{
    StartConsole();
    HttpResponse response;
    ASSERT_TRUE(ParseHttpResponse(Get(m_RConPort, "/"), response));
    EXPECT_EQ(response.m_Status, 200);
    EXPECT_EQ(response.GetHeader("Content-Type"), "text/html");
    ASSERT_TRUE(ParseHttpResponse(Get(m_RConPort, "/console/console.js"), response));
    EXPECT_EQ(response.m_Status, 200);
    EXPECT_EQ(response.GetHeader("Content-Type"), "application/javascript");
    // The page is not served on the HTTP port.
    EXPECT_NE(StatusOf(m_Server.GetHttpPort(), "/console/index.html"), 200);
    const char* const refused[] = {
        "/console/",
        "/console/nosuch.html",
        "/console/.hidden",
        "/console/../server.xml",
        "/console/..%2f..%2fserver.xml",
        "/console/%2e%2e/%2e%2e/server.xml",
        "/console/index.html/../../server.xml",
        "/console/sub/index.html",
        "/console/vehiclecolours.conf%00.html",
        "/console/../vehiclecolours.conf",
    };
    for (const char* path : refused)
    {
        std::string raw = Get(m_RConPort, path);
        EXPECT_NE(StatusOf(m_RConPort, path), 200) << path;
        EXPECT_EQ(raw.find("<server>"), std::string::npos) << path;
    }
}

TEST_F(WebServices, NoListingsAndNothingOutsideTheWebRoot)
{
    Start("");
    uint16_t port = m_Server.GetHttpPort();
    m_Server.WriteFile("htdocs/resources/files/sub/inner.txt", "inner");
    ASSERT_EQ(symlink("/etc/passwd", (m_Server.GetFolder() + "/htdocs/resources/passwd").c_str()), 0);
    std::string hash = ClientFileHash();
    for (const char* path : {"/", "/resources", "/resources/", "/resources/files/", "/resources/files/sub"})
    {
        std::string raw = Get(port, path);
        EXPECT_NE(StatusOf(port, path), 200) << path;
        EXPECT_EQ(raw.find(hash), std::string::npos) << path << " lists the folder";
        EXPECT_EQ(raw.find("inner.txt"), std::string::npos) << path << " lists the folder";
    }
    const char* const outside[] = {
        "/../server.xml",
        "/resources/../../server.xml",
        "/%2e%2e/server.xml",
        "/resources/%2E%2E/%2e%2e/server.xml",
        "/..%2fserver.xml",
        "/resources/files/..%2f..%2f..%2fserver.xml",
        "/%252e%252e/server.xml",
        "/resources/passwd",
        "/resources\\..\\..\\server.xml",
        "/resources/files/%00/../../../server.xml",
        "//etc/passwd",
    };
    for (const char* path : outside)
    {
        std::string raw = Get(port, path);
        EXPECT_EQ(raw.find("<server>"), std::string::npos) << path;
        EXPECT_EQ(raw.find("root:"), std::string::npos) << path;
        EXPECT_NE(StatusOf(port, path), 200) << path;
    }
    // A dot segment that stays inside still reaches the file.
    EXPECT_EQ(StatusOf(port, "/resources/files/sub/../" + hash), 200);
    EXPECT_EQ(StatusOf(port, "/resources/files/sub/inner.txt"), 200);
}

TEST_F(WebServices, HostileRequestsLeaveTheServerServing)
{
    Start("");
    uint16_t port = m_Server.GetHttpPort();
    // Connections that never finish their request must not hold the others up.
    std::vector<int> idle;
    for (int index = 0; index < 20; ++index)
    {
        int socketFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        if (index % 2)
        {
            ASSERT_GT(send(socketFd, "GET /sig HTTP/1.1\r\nHost:", 24, 0), 0);
        }
        idle.push_back(socketFd);
    }
    const std::string requests[] = {
        "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
        "GET /sig HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(20000, 'b') +
            "\r\nConnection: close\r\n\r\n",
        std::string("GET /sig HTTP/1.1\r\n") + std::string(500, '\0') + "\r\n\r\n",
        "BREW /sig HTCPCP/1.0\r\n\r\n",
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not http at all",
        "GET /sig HTTP/1.1\r\nContent-Length: -5\r\nConnection: close\r\n\r\n",
        "POST /sig HTTP/1.1\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\nabc",
    };
    for (const std::string& request : requests)
    {
        std::string raw = RawHttpRequest(port, request, std::chrono::seconds(3));
        HttpResponse response;
        if (ParseHttpResponse(raw, response))
        {
            EXPECT_TRUE(response.m_Status != 200 || response.m_Body == "DAVO") << request.substr(0, 40);
        }
    }
    EXPECT_NE(Get(port, "/sig").find("DAVO"), std::string::npos) << "the server stopped serving";
    for (int socketFd : idle)
        close(socketFd);
    EXPECT_EQ(StatusOf(port, "/sig"), 200);
}

// Client files are written below the executable's folder: a server started from another folder
// serves them all the same.
TEST(WebRoot, FilesAreServedWhereverTheServerStarts)
{
    ServerProcess server;
    fs::path elsewhere = fs::path(server.GetFolder()) / "elsewhere";
    fs::create_directories(elsewhere);
    server.WriteFile("resources/files/meta.xml", "<meta><file src=\"data.txt\" type=\"client\"/></meta>");
    server.WriteFile("resources/files/data.txt", "DATA");
    server.WriteFile("server.xml", "<server><port>" + std::to_string(FindFreeUdpPort()) +
                                       "</port><resources><resource src=\"files\"/></resources></server>");
    server.SetWorkingDirectory(elsewhere.string());
    server.Start({"-noinput", "-config", server.GetFolder() + "/server.xml"});
    ASSERT_TRUE(server.WaitForOutput("Resources loaded")) << server.GetOutput();
    std::string hash;
    for (const auto& entry : fs::directory_iterator(fs::path(server.GetFolder()) / "htdocs/resources/files"))
        hash = entry.path().filename().string();
    HttpResponse response;
    ASSERT_TRUE(ParseHttpResponse(Get(server.GetHttpPort(), "/resources/files/" + hash), response));
    EXPECT_EQ(response.m_Status, 200);
    EXPECT_EQ(response.m_Body, "DATA");
    EXPECT_FALSE(fs::exists(elsewhere / "htdocs"));
}

TEST(WebRoot, PortsInUseEndTheStart)
{
    struct tCase
    {
        const char* m_pszName;
        bool m_bRCon;
        const char* m_pszMessage;
    };
    for (const tCase& test : {tCase{"http", false, "Failed to start the HTTP server!"},
                              tCase{"rcon", true, "Failed to start the RCon server!"}})
    {
        SCOPED_TRACE(test.m_pszName);
        int taken = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof(address);
        ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(taken, 1), 0);
        ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
        std::string port = std::to_string(ntohs(address.sin_port));
        ServerProcess server;
        server.WriteFile("server.xml", "<server><port>" + std::to_string(FindFreeUdpPort()) + "</port>" +
                                           (test.m_bRCon ? "<rcon>true</rcon>" : "") + "</server>");
        server.Start({"-noinput", test.m_bRCon ? "-rconport" : "-httpport", port}, true);
        EXPECT_EQ(server.WaitForExit(), 1) << server.GetOutput();
        EXPECT_NE(server.GetOutput().find(test.m_pszMessage), std::string::npos) << server.GetOutput();
        close(taken);
    }
}

TEST_F(WebServices, LogInAgainstThePassword)
{
    StartConsole();
    tReply reply;
    // Commands before a log-in are refused with exactly one line.
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "/start files")));
    ExpectLine(5, "Not authenticated");
    EXPECT_EQ(LogIn(m_Console, "wrong"), 0);
    EXPECT_EQ(LogIn(m_Console, std::string(PASSWORD) + std::string(1, '\0') + "tail"), 0);
    // After a wrong password the address waits before the next check; the right one then passes.
    int accepted = 0;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         accepted != 1 && std::chrono::steady_clock::now() < deadline;)
    {
        accepted = LogIn(m_Console, PASSWORD);
        if (accepted != 1)
            usleep(200000);
    }
    ASSERT_EQ(accepted, 1);
    // A failed log-in later does not undo the first.
    EXPECT_EQ(LogIn(m_Console, "wrong"), 0);
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "/start nosuchresource")));
    ASSERT_TRUE(Receive(m_Console, reply));
    EXPECT_EQ(reply.m_Type, 1u);
    EXPECT_NE(reply.m_Text.find("nosuchresource"), std::string::npos) << reply.m_Text;
}

TEST_F(WebServices, WithoutAPasswordNobodyLogsIn)
{
    StartConsole("");
    EXPECT_EQ(LogIn(m_Console, ""), 0);
    EXPECT_EQ(LogIn(m_Console, "anything"), 0);
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "/quit")));
    ExpectLine(5, "Not authenticated");
    EXPECT_EQ(m_Server.WaitForExit(std::chrono::milliseconds(500)), -1) << "an unauthenticated /quit ran";
}

TEST_F(WebServices, CommandsRunWithTheirOutputSentBack)
{
    StartConsole();
    ASSERT_EQ(LogIn(m_Console, PASSWORD), 1);
    // An unknown command: the handler's error line, then the composed warning.
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "/nosuch with parameters")));
    tReply reply;
    ASSERT_TRUE(Receive(m_Console, reply));
    EXPECT_EQ(reply.m_Byte, 5) << reply.m_Text;
    ExpectLine(
        4, "'/nosuch' is not recognized as an internal or external command, operable program or batch file.");
    // Refused outright: only the warning.
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "/")));
    ExpectLine(4,
               "'/' is not recognized as an internal or external command, operable program or batch file.");
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "/stop files")));
    ASSERT_TRUE(Receive(m_Console, reply));
    EXPECT_NE(reply.m_Text.find("files"), std::string::npos) << reply.m_Text;
    // Without the slash a line is chat, which the console has nobody to say to.
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "quit")));
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "/")));
    ExpectLine(4,
               "'/' is not recognized as an internal or external command, operable program or batch file.");
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "/quit")));
    EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
}

TEST_F(WebServices, MalformedFramesAreDropped)
{
    StartConsole();
    std::string login = Message(2, PASSWORD);
    std::string wrongMarker = login;
    wrongMarker[0] = '\x82';
    std::string wrongMagic = login;
    wrongMagic[1] = 0x03;
    const std::string dropped[] = {
        wrongMarker,
        wrongMagic,
        login.substr(0, 1),
        login.substr(0, 7),
        std::string(),
        std::string("\x86", 1) + std::string(MAGIC, 4) + U32(2) + "\xff\xff\xff\xff\xff\x01",
    };
    for (const std::string& frame : dropped)
        ASSERT_TRUE(m_Console.SendBinary(frame));
    // A text frame with the same bytes is read like a binary one; the answers so far: a refusal for the
    // string that cannot be read, nothing for the rest.
    tReply reply;
    ASSERT_TRUE(Receive(m_Console, reply));
    EXPECT_EQ(reply.m_Type, 2u);
    EXPECT_EQ(reply.m_Byte, 0);
    EXPECT_EQ(LogIn(m_Console, PASSWORD), 1);

    // Broken WebSocket framing closes that connection only.
    WebSocketClient broken;
    ASSERT_TRUE(broken.Connect(m_RConPort));
    ASSERT_TRUE(broken.SendRaw(std::string("\x82\x7f\xff\xff\xff\xff\xff\xff\xff\xff", 10)));
    EXPECT_TRUE(broken.IsClosedByPeer());
    WebSocketClient huge;
    ASSERT_TRUE(huge.Connect(m_RConPort));
    ASSERT_TRUE(huge.SendBinary(Message(1, std::string(200000, 'x'))));
    EXPECT_TRUE(huge.IsClosedByPeer());
    ASSERT_TRUE(m_Console.SendBinary(Message(1, "/start nosuchresource")));
    ASSERT_TRUE(Receive(m_Console, reply));
    EXPECT_NE(reply.m_Text.find("nosuchresource"), std::string::npos);
}
