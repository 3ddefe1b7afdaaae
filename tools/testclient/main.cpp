// vorn-client HOST PORT NAME: joins a server as a game client, prints what the server sends, one line per
// packet, and sends what is typed: "/command parameters", "!event arguments...", "ready", "enter VEHICLEID"
// and "exit" (the client's own player gets into or out of a vehicle), "quit", or chat.
#include <testclient/CTestClient.h>
#include <testclient/RecordText.h>

#include <Engine/CArgumentArray.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace Zenthic3D;

namespace
{
enum eInput
{
    INPUT_NONE,
    INPUT_LINE,
    INPUT_END,
};

// Standard input without blocking the network: whole lines are taken from what has arrived.
class CLineInput
{
public:
    eInput Next(std::string& line)
    {
        if (TakeLine(line))
            return INPUT_LINE;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (m_bEnded || poll(&input, 1, 0) <= 0)
            return m_bEnded ? INPUT_END : INPUT_NONE;
        char buffer[4096];
        ssize_t length = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (length <= 0)
        {
            // The last line may lack its line feed.
            m_bEnded = true;
            m_Pending.push_back('\n');
        }
        else
            m_Pending.append(buffer, static_cast<size_t>(length));
        return TakeLine(line) ? INPUT_LINE : INPUT_NONE;
    }

private:
    bool TakeLine(std::string& line)
    {
        size_t end = m_Pending.find('\n');
        if (end == std::string::npos)
            return false;
        line = m_Pending.substr(0, end);
        m_Pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return !line.empty() || !m_bEnded || !m_Pending.empty();
    }

    std::string m_Pending;
    bool m_bEnded = false;
};

// "/name parameters": a command; the parameters are everything after the first blank.
void SendCommand(CTestClient& client, const std::string& line)
{
    size_t blank = line.find(' ');
    std::string name = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    std::string parameters = blank == std::string::npos ? "" : line.substr(blank + 1);
    client.Command(name, parameters);
}

// "!name words...": a network event whose arguments are the words, as strings.
void SendEvent(CTestClient& client, const std::string& line)
{
    std::istringstream words(line.substr(1));
    std::string name;
    words >> name;
    Zenthic3D::CArgumentArray arguments;
    for (std::string word; words >> word;)
        arguments.AddString(word.c_str(), word.size());
    client.NetworkEvent(name, arguments);
}

// "enter VEHICLEID" and "exit": the player the server gave this client gets in or out.
void SendVehicleAction(CTestClient& client, const std::string& line)
{
    int32_t player = client.GetWorld().GetOwnPlayer();
    if (player == -1)
    {
        std::fprintf(stderr, "vorn-client: there is no player of ours yet\n");
        return;
    }
    if (line == "exit")
    {
        client.ExitVehicle(player);
        return;
    }
    char* end = nullptr;
    long vehicle = std::strtol(line.c_str() + 6, &end, 10);
    if (end == line.c_str() + 6 || *end != '\0')
        std::fprintf(stderr, "vorn-client: enter wants a vehicle id\n");
    else
        client.EnterVehicle(player, static_cast<int32_t>(vehicle));
}

// False when the line asks to quit.
bool Execute(CTestClient& client, const std::string& line)
{
    if (line == "quit")
        return false;
    if (line == "ready")
        client.Ready();
    else if (line == "exit" || line.rfind("enter ", 0) == 0)
        SendVehicleAction(client, line);
    else if (line.size() > 1 && line[0] == '/')
        SendCommand(client, line);
    else if (line.size() > 1 && line[0] == '!')
        SendEvent(client, line);
    else if (!line.empty())
        client.Chat(line);
    return true;
}

void PrintNewRecords(const CTestClient& client, size_t& printed)
{
    for (; printed < client.GetRecords().size(); ++printed)
        std::printf("%s\n", DescribeRecord(client.GetRecords()[printed]).c_str());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: vorn-client HOST PORT NAME\n");
        return 2;
    }
    CTestClient client;
    if (!client.Connect(argv[1], static_cast<uint16_t>(std::atoi(argv[2])), argv[3]))
    {
        std::fprintf(stderr, "vorn-client: cannot connect to %s:%s\n", argv[1], argv[2]);
        return 1;
    }
    CLineInput input;
    size_t printed = 0;
    for (;;)
    {
        client.Service(20);
        PrintNewRecords(client, printed);
        if (!client.IsConnected())
            return 1;
        std::string line;
        eInput result = input.Next(line);
        if (result == INPUT_END || (result == INPUT_LINE && !Execute(client, line)))
            break;
    }
    client.Disconnect();
    PrintNewRecords(client, printed);
    return 0;
}
