#include <Engine/Context.h>

#include <Engine/CFileSystem.h>
#include <Engine/CMountedPath.h>
#include <Engine/OS.h>
#include <Engine/Version.h>
#include <Engine/XException.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cxxabi.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace Zenthic3D
{
Context* GGlobal::m_pContext = nullptr;

namespace
{
const char* const CONSOLE_COLOURS[] = {
    "\033[32;1m", "\033[32;1m", "\033[32;1m", "\033[32;1m", "\033[33;1m", "\033[31;1m", "\033[37;41m",
};

// Colour only for a person at a terminal: a service manager's journal or a redirected file gets
// plain lines, and NO_COLOR (when set and not empty) turns it off.
bool WantsColour()
{
    static const bool wanted = isatty(STDOUT_FILENO) && !(getenv("NO_COLOR") && *getenv("NO_COLOR"));
    return wanted;
}

void PrintToConsole(eLogType type, const char* text)
{
    if (WantsColour())
    {
        const char* colour =
            type >= LOG_PLAIN && type <= LOG_CRITICAL ? CONSOLE_COLOURS[type] : CONSOLE_COLOURS[0];
        printf("%s%s\033[0;0m\n", colour, text);
    }
    else
        printf("%s\n", text);
    fflush(stdout);
}

// C0 controls but the tab, DEL, and the C1 controls as UTF-8 (C2 80 to C2 9F).
size_t ControlLength(const unsigned char* text)
{
    if ((text[0] < 0x20 && text[0] != '\t') || text[0] == 0x7F)
        return 1;
    return text[0] == 0xC2 && text[1] >= 0x80 && text[1] <= 0x9F ? 2 : 0;
}

// Text from players and scripts must not forge log lines or drive the operator's terminal: control
// characters are written as \xHH.
const char* EscapeControls(const char* text, std::string& escaped)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    while (bytes[at] && !ControlLength(bytes + at))
        ++at;
    if (!bytes[at])
        return text;
    escaped.assign(text, at);
    while (bytes[at])
    {
        size_t length = ControlLength(bytes + at);
        if (!length)
        {
            escaped += static_cast<char>(bytes[at++]);
            continue;
        }
        for (size_t i = 0; i < length; ++i, ++at)
        {
            char code[5];
            snprintf(code, sizeof(code), "\\x%02X", bytes[at]);
            escaped += code;
        }
    }
    return escaped.c_str();
}

// Formats into the 4096-byte line buffer and drops one trailing newline.
void FormatLine(char (&buffer)[4096], const char* format, va_list arguments)
{
    int length = vsnprintf(buffer, sizeof(buffer), format, arguments);
    if (length < 0)
    {
        buffer[0] = '\0';
        return;
    }
    size_t size =
        static_cast<size_t>(length) < sizeof(buffer) ? static_cast<size_t>(length) : sizeof(buffer) - 1;
    if (size > 0 && buffer[size - 1] == '\n')
        buffer[size - 1] = '\0';
}

// The folder of the running executable, with its trailing '/'; empty when it cannot be read.
std::string GetExecutableFolder()
{
    std::string link = "/proc/self/exe";
    struct stat info;
    if (stat(link.c_str(), &info) != 0)
        link = "/proc/" + std::to_string(static_cast<unsigned long long>(getpid())) + "/exe";
    std::vector<char> buffer(64);
    for (;;)
    {
        ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < buffer.size())
        {
            std::string path(buffer.data(), static_cast<size_t>(length));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}
} // namespace

Context::Context()
{
    OS::Initialise();
    m_bInitialised = true;
    GGlobal::m_pContext = this;
    srand(static_cast<unsigned>(time(nullptr)));

    m_pFileSystem = std::make_unique<CFileSystem>();
    struct stat info;
    if (stat("/proc", &info) == 0)
    {
        std::string folder = GetExecutableFolder();
        if (!folder.empty())
            m_pFileSystem->Mount(new CMountedPath(folder.c_str()));
    }

    char version[64];
    snprintf(version, sizeof(version), "Zenthic3D/%d.%d.%d", ZENTHIC_VERSION_MAJOR, ZENTHIC_VERSION_MINOR,
             ZENTHIC_VERSION_PATCH);
    AddUserAgent(version);
    utsname system;
    if (uname(&system) == 0)
    {
        char platform[160];
        snprintf(platform, sizeof(platform), " (%.63s %.63s)", system.sysname, system.machine);
        AddUserAgent(platform);
    }
}

Context::~Context()
{
    if (!m_bInitialised)
        return;
    m_pFileSystem.reset();
    if (GGlobal::m_pContext == this)
        GGlobal::m_pContext = nullptr;
}

void Context::LogMessageV(eLogType type, const char* format, va_list arguments)
{
    char buffer[4096];
    FormatLine(buffer, format, arguments);
    std::string escaped;
    const char* line = EscapeControls(buffer, escaped);
    m_Log.WriteToLog(type, line);
    PrintToConsole(type, line);
}

void Context::LogMessage(eLogType type, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogMessageV(type, format, arguments);
    va_end(arguments);
}

void Context::AddUserAgent(const char* text)
{
    if (!m_UserAgent.empty())
        m_UserAgent += ' ';
    m_UserAgent += text;
}

std::string Context::ShowExceptionMessage(const std::exception& exception)
{
    const char* mangled = typeid(exception).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    free(demangled);
    if (name.compare(0, 6, "class ") == 0)
        name.erase(0, 6);
    std::string report = "An unhandled exception of type '" + name + "' occurred";

    const XException* engineException = dynamic_cast<const XException*>(&exception);
    std::string description = engineException ? engineException->GetDescription() : exception.what();
    bool hasCode = engineException && engineException->HasCode();
    if (!description.empty() || hasCode)
        report += "\n";
    if (hasCode)
    {
        char code[64];
        snprintf(code, sizeof(code), "\nCode: 0x%X (%u)", engineException->GetCode(),
                 engineException->GetCode());
        report += code;
    }
    if (!description.empty())
        report += "\nAdditional information: " + description;

    if (engineException &&
        (engineException->GetFile() || engineException->GetFunction() || engineException->GetLine()))
    {
        report += "\n";
        if (engineException->GetFile())
            report += std::string("\nFile: ") + engineException->GetFile();
        if (engineException->GetFunction())
            report += std::string("\nFunction: ") + engineException->GetFunction();
        if (engineException->GetLine())
            report += "\nLine: " + std::to_string(engineException->GetLine());
    }
    return report;
}

void GLogMessage(eLogType type, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (GGlobal::m_pContext)
        GGlobal::m_pContext->LogMessageV(type, format, arguments);
    else
    {
        char buffer[4096];
        FormatLine(buffer, format, arguments);
        std::string escaped;
        PrintToConsole(type, EscapeControls(buffer, escaped));
    }
    va_end(arguments);
}
} // namespace Zenthic3D
