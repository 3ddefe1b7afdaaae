// The entry: turns a command line into a running server and tears it down in order.
#include <Server/CCommandLine.h>
#include <Server/CGTAServer.h>
#include <Server/CServerConfiguration.h>
#include <Server/EmbeddedArchive.h>

#include <Engine/CElementChunk.h>
#include <Engine/CStandardStream.h>
#include <Engine/Context.h>
#include <Engine/OS.h>
#include <Engine/Strong.h>
#include <Engine/Version.h>

#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <enet/enet.h>
#include <exception>
#include <memory>
#include <termios.h>
#include <unistd.h>

using namespace Zenthic3D;

namespace
{
void SignalQuit()
{
    g_pServer->GetQuitEvent().Signal();
}

// After a failed start: wait for one key on a terminal; a service manager or a script gets no wait.
void WaitForKeyPress()
{
    printf("Press any key to continue ...");
    fflush(stdout);
    if (isatty(STDIN_FILENO))
    {
        termios previous;
        bool haveMode = tcgetattr(STDIN_FILENO, &previous) == 0;
        if (!haveMode)
            perror("tcsetattr()");
        termios raw = previous;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (haveMode && tcsetattr(STDIN_FILENO, TCSANOW, &raw) < 0)
            perror("tcsetattr ICANON");
        char key;
        if (read(STDIN_FILENO, &key, 1) < 0)
            perror("read()");
        if (haveMode && tcsetattr(STDIN_FILENO, TCSADRAIN, &previous) < 0)
            perror("tcsetattr ~ICANON");
    }
    printf("\n");
    fflush(stdout);
}

bool LoadConfiguration(CGTAServer& server, const CCommandLine& commandLine)
{
    // The messages name server.xml whatever file -config gave.
    FILE* file = fopen(commandLine.m_ConfigPath.c_str(), "rb");
    if (!file)
    {
        GLogMessage(LOG_ERROR, "I can't start because server.xml doesn't exist...");
        return false;
    }
    Strong<CStandardStream> stream(new CStandardStream(file));
    CElementChunk* document = CElementChunk::Load(stream.Get());
    if (!document)
    {
        GLogMessage(LOG_ERROR, "I can't start because server.xml failed to parse...");
        return false;
    }
    CServerConfiguration configuration(document);
    return server.ParseConfig(configuration);
}

bool StartServer(CGTAServer& server, const CCommandLine& commandLine)
{
    if (!LoadConfiguration(server, commandLine))
        return false;
    commandLine.ApplyOverrides(server);

    const CServerSettings& settings = server.GetSettings();
    GLogMessage(LOG_INFO, "Server is starting...");
    GLogMessage(LOG_INFO, "Multithreading: %s", settings.m_bMultithreaded ? "enabled" : "disabled");

    server.InitialiseFrameTimer();
    if (!server.StartHost())
    {
        GLogMessage(LOG_ERROR, "Failed to start the server!");
        return false;
    }
    GLogMessage(LOG_INFO, "Server is now listening on port %hu max players %d...", settings.m_Port,
                settings.m_MaxPlayers);
    if (!server.StartRemoteConsole())
    {
        GLogMessage(LOG_ERROR, "Failed to start the RCon server!");
        return false;
    }
    if (!server.StartHttpServer())
    {
        GLogMessage(LOG_ERROR, "Failed to start the HTTP server!");
        return false;
    }

    server.CreateConsole();
    server.StartConfiguredResources();
    server.TriggerServerStart();
    server.RunCommandFile();
    if (commandLine.m_bDumpDoc)
        server.ConsoleCommand("/dumpdoc");
    return true;
}

int Run(int argc, const char* const* argv)
{
    auto context = std::make_unique<Context>();
    context->AddUserAgent("VornServer/" VORN_SERVER_VERSION);
    MountEmbeddedArchive(*context->GetFileSystem());

    auto server = std::make_unique<CGTAServer>();
    OS::SetQuitProc(SignalQuit);
    OS::InstallInterruptHandler();

    CCommandLine commandLine;
    commandLine.Parse(argc, argv);
    if (!StartServer(*server, commandLine))
    {
        OS::SetQuitProc(nullptr);
        WaitForKeyPress();
        server.reset();
        context.reset();
        return EXIT_FAILURE;
    }

    // Without the reader the server still runs; it is stopped by a signal or a script.
    std::unique_ptr<Thread> inputThread = commandLine.m_bNoInput ? nullptr : server->StartInputThread();
    server->MainLoop();
    // A Ctrl+C during shutdown has nothing left to signal.
    OS::SetQuitProc(nullptr);
    // The reader may be blocked in a read: it is let go, not joined.
    inputThread.reset();
    GLogMessage(LOG_INFO, "Server shutting down...");
    server->ClearConsoleQueue();
    server.reset();
    context.reset();
    return EXIT_SUCCESS;
}
} // namespace

int main(int argc, char** argv)
{
    g_bAsserts = false;
    curl_global_init(CURL_GLOBAL_ALL);
    atexit(curl_global_cleanup);
    enet_initialize();
    atexit(enet_deinitialize);
    try
    {
        return Run(argc, argv);
    }
    catch (const std::exception& exception)
    {
        // The context is gone by now; the report goes straight to the console.
        fprintf(stderr, "%s\n", Context::ShowExceptionMessage(exception).c_str());
        return EXIT_SUCCESS;
    }
    catch (...)
    {
        fprintf(stderr, "An unhandled exception of an unknown type occurred\n");
        return EXIT_SUCCESS;
    }
}
