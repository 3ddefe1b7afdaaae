#include "Chromium.h"

#include <openssl/evp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const char* const CHROMIUM_PATH = "/usr/bin/chromium";
const char* const LISTENING = "DevTools listening on ws://";

using Clock = std::chrono::steady_clock;

// Just enough JSON reading for the DevTools answers: the raw text of an object's member, and the
// value of a string literal.
size_t SkipSpace(const std::string& json, size_t position)
{
    while (position < json.size() && std::strchr(" \t\r\n", json[position]))
        ++position;
    return position;
}

// Past the end of the string literal that starts at `position`, or npos.
size_t SkipString(const std::string& json, size_t position)
{
    for (++position; position < json.size(); ++position)
    {
        if (json[position] == '\\')
            ++position;
        else if (json[position] == '"')
            return position + 1;
    }
    return std::string::npos;
}

// Past the end of the value that starts at `position`, or npos.
size_t SkipValue(const std::string& json, size_t position)
{
    position = SkipSpace(json, position);
    if (position >= json.size())
        return std::string::npos;
    if (json[position] == '"')
        return SkipString(json, position);
    if (json[position] != '{' && json[position] != '[')
    {
        while (position < json.size() && !std::strchr(",}] \t\r\n", json[position]))
            ++position;
        return position;
    }
    int depth = 0;
    while (position < json.size())
    {
        char c = json[position];
        if (c == '"')
        {
            position = SkipString(json, position);
            if (position == std::string::npos)
                return position;
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            return position + 1;
        ++position;
    }
    return std::string::npos;
}

void AppendUtf8(std::string& text, unsigned long codePoint)
{
    if (codePoint < 0x80)
        text += static_cast<char>(codePoint);
    else if (codePoint < 0x800)
    {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool JsonString(const std::string& raw, std::string& out)
{
    size_t position = SkipSpace(raw, 0);
    if (position >= raw.size() || raw[position] != '"')
        return false;
    out.clear();
    for (++position; position < raw.size(); ++position)
    {
        char c = raw[position];
        if (c == '"')
            return true;
        if (c != '\\')
        {
            out += c;
            continue;
        }
        if (++position >= raw.size())
            return false;
        switch (raw[position])
        {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'u':
        {
            if (position + 4 >= raw.size())
                return false;
            unsigned long unit = std::strtoul(raw.substr(position + 1, 4).c_str(), nullptr, 16);
            position += 4;
            if (unit >= 0xD800 && unit < 0xDC00 && raw.compare(position + 1, 2, "\\u") == 0)
            {
                unsigned long low = std::strtoul(raw.substr(position + 3, 4).c_str(), nullptr, 16);
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                position += 6;
            }
            AppendUtf8(out, unit);
            break;
        }
        default: // '"', '\\', '/'
            out += raw[position];
        }
    }
    return false;
}

// The raw JSON text of `key` in the object `json`; only the object's own members are looked at.
bool JsonMember(const std::string& json, const std::string& key, std::string& raw)
{
    size_t position = SkipSpace(json, 0);
    if (position >= json.size() || json[position] != '{')
        return false;
    position = SkipSpace(json, position + 1);
    while (position < json.size() && json[position] == '"')
    {
        size_t keyEnd = SkipString(json, position);
        if (keyEnd == std::string::npos)
            return false;
        std::string name;
        JsonString(json.substr(position, keyEnd - position), name);
        position = SkipSpace(json, keyEnd);
        if (position >= json.size() || json[position] != ':')
            return false;
        size_t valueStart = SkipSpace(json, position + 1);
        size_t valueEnd = SkipValue(json, valueStart);
        if (valueEnd == std::string::npos)
            return false;
        if (name == key)
        {
            raw = json.substr(valueStart, valueEnd - valueStart);
            return true;
        }
        position = SkipSpace(json, valueEnd);
        if (position < json.size() && json[position] == ',')
            position = SkipSpace(json, position + 1);
    }
    return false;
}

std::string MemberString(const std::string& json, const std::string& key)
{
    std::string raw, value;
    if (JsonMember(json, key, raw) && JsonString(raw, value))
        return value;
    return "";
}

std::string DecodeBase64(const std::string& text)
{
    std::string bytes(text.size() / 4 * 3, '\0');
    int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return "";
    size_t padding = text.size() - text.find_last_not_of('=') - 1;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}
} // namespace

std::string Chromium::Quote(const std::string& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            quoted += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20)
        {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            quoted += escape;
        }
        else
            quoted += static_cast<char>(c);
    }
    return quoted + "\"";
}

Chromium::~Chromium()
{
    Stop();
}

bool Chromium::Fail(const std::string& error)
{
    m_Error = error;
    return false;
}

std::string Chromium::GetLog() const
{
    std::ifstream file(m_Folder + "/stderr.log");
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool Chromium::Launch(std::chrono::milliseconds timeout)
{
    if (access(CHROMIUM_PATH, X_OK) != 0)
        return Fail(std::string(CHROMIUM_PATH) +
                    " is missing: the browser tests need Debian's chromium package, which "
                    "scripts/install-deps.sh installs");
    char folder[] = "/tmp/vorn-chromium-XXXXXX";
    if (!mkdtemp(folder))
        return Fail("mkdtemp failed");
    m_Folder = folder;
    std::string logPath = m_Folder + "/stderr.log";
    std::vector<std::string> arguments = {CHROMIUM_PATH,
                                          "--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--disable-quic",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--user-data-dir=" + m_Folder + "/profile",
                                          "--remote-debugging-port=0",
                                          "about:blank"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Its log goes to a file: a pipe nobody drains would stall it.
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (log < 0 || null < 0)
    {
        if (log >= 0)
            close(log);
        if (null >= 0)
            close(null);
        return Fail("cannot open the browser's log in " + m_Folder);
    }
    // The browser gets a process group of its own so that its helper processes end with it. The child
    // only calls what is safe between fork and exec.
    m_Pid = fork();
    if (m_Pid == 0)
    {
        setpgid(0, 0);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execv(CHROMIUM_PATH, argv.data());
        _exit(127);
    }
    close(log);
    close(null);
    if (m_Pid < 0)
        return Fail("fork failed");
    setpgid(m_Pid, m_Pid);

    auto deadline = Clock::now() + timeout;
    std::string endpoint;
    while (endpoint.empty())
    {
        std::string log = GetLog();
        size_t at = log.find(LISTENING);
        size_t end = at == std::string::npos ? at : log.find('\n', at);
        if (end != std::string::npos)
        {
            endpoint = log.substr(at + std::strlen(LISTENING), end - at - std::strlen(LISTENING));
            break;
        }
        int status;
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid)
        {
            m_Pid = -1;
            return Fail("chromium ended before it listened; it printed:\n" + log);
        }
        if (Clock::now() >= deadline)
            return Fail("chromium did not say where it listens; it printed:\n" + log);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // host:port/devtools/browser/<id>
    size_t colon = endpoint.find(':');
    size_t slash = endpoint.find('/');
    if (colon == std::string::npos || slash == std::string::npos || slash < colon)
        return Fail("unexpected DevTools address " + endpoint);
    uint16_t port = static_cast<uint16_t>(std::atoi(endpoint.substr(colon + 1, slash - colon - 1).c_str()));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!m_DevTools.Connect(port, endpoint.substr(slash), "", "",
                            std::max(left, std::chrono::milliseconds(1000))))
        return Fail("cannot connect to the DevTools endpoint " + endpoint + ": " + m_DevTools.GetError());
    return true;
}

void Chromium::Stop()
{
    m_DevTools.Close();
    if (m_Pid > 0)
    {
        // Asked to end, the browser ends its helpers itself; whatever is left of the group is killed.
        kill(-m_Pid, SIGTERM);
        auto deadline = Clock::now() + std::chrono::seconds(10);
        int status;
        while (waitpid(m_Pid, &status, WNOHANG) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(-m_Pid, SIGKILL);
        waitpid(m_Pid, &status, 0);
        m_Pid = -1;
    }
    if (!m_Folder.empty())
    {
        std::error_code ignored;
        fs::remove_all(m_Folder, ignored);
        m_Folder.clear();
    }
}

bool Chromium::Call(const std::string& method, const std::string& paramsJson, std::string& result, bool toTab,
                    std::chrono::milliseconds timeout)
{
    if (!m_DevTools.IsConnected())
        return Fail("the browser is not running");
    if (toTab && m_SessionId.empty())
        return Fail("no page is open");
    int id = m_NextId++;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + Quote(method) +
                          ",\"params\":" + (paramsJson.empty() ? "{}" : paramsJson);
    if (toTab)
        message += ",\"sessionId\":" + Quote(m_SessionId);
    message += "}";
    if (!m_DevTools.SendText(message))
        return Fail(method + ": " + m_DevTools.GetError());
    auto deadline = Clock::now() + timeout;
    for (;;)
    {
        WebSocketClient::Frame frame;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !m_DevTools.Receive(frame, left))
            return Fail(method + ": no answer (" + m_DevTools.GetError() + ")");
        if (frame.m_Opcode != WebSocketClient::OPCODE_TEXT)
            return Fail(method + ": the DevTools connection closed");
        std::string raw;
        if (!JsonMember(frame.m_Payload, "id", raw))
        {
            m_Events.push_back(std::move(frame.m_Payload));
            if (m_Events.size() > 1000)
                m_Events.pop_front();
            continue;
        }
        if (std::atoi(raw.c_str()) != id)
            continue;
        if (JsonMember(frame.m_Payload, "error", raw))
            return Fail(method + " failed: " + raw);
        if (!JsonMember(frame.m_Payload, "result", result))
            result = "{}";
        return true;
    }
}

bool Chromium::WaitForEvent(const std::string& method, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;)
    {
        while (!m_Events.empty())
        {
            std::string event = std::move(m_Events.front());
            m_Events.pop_front();
            if (MemberString(event, "method") == method && MemberString(event, "sessionId") == m_SessionId)
                return true;
        }
        WebSocketClient::Frame frame;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !m_DevTools.Receive(frame, left))
            return Fail("no " + method + " event (" + m_DevTools.GetError() + ")");
        if (frame.m_Opcode != WebSocketClient::OPCODE_TEXT)
            return Fail("the DevTools connection closed");
        m_Events.push_back(std::move(frame.m_Payload));
    }
}

bool Chromium::Open(const std::string& url, std::chrono::milliseconds timeout)
{
    std::string result;
    m_SessionId.clear();
    if (!Call("Target.createTarget", "{\"url\":\"about:blank\"}", result, false))
        return false;
    std::string target = MemberString(result, "targetId");
    if (!Call("Target.attachToTarget", "{\"targetId\":" + Quote(target) + ",\"flatten\":true}", result,
              false))
        return false;
    m_SessionId = MemberString(result, "sessionId");
    if (m_SessionId.empty())
        return Fail("no session for the new tab: " + result);
    if (!Call("Page.enable", "", result))
        return false;
    m_Events.clear();
    if (!Call("Page.navigate", "{\"url\":" + Quote(url) + "}", result))
        return false;
    std::string navigationError = MemberString(result, "errorText");
    if (!navigationError.empty())
        return Fail("opening " + url + ": " + navigationError);
    return WaitForEvent("Page.loadEventFired", timeout);
}

bool Chromium::Evaluate(const std::string& expression, std::string& value)
{
    std::string result;
    if (!Call("Runtime.evaluate",
              "{\"expression\":" + Quote(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}",
              result))
        return false;
    std::string raw;
    if (JsonMember(result, "exceptionDetails", raw))
    {
        std::string exception;
        JsonMember(raw, "exception", exception);
        std::string description = MemberString(exception, "description");
        return Fail("exception: " + (description.empty() ? raw : description));
    }
    std::string object;
    if (!JsonMember(result, "result", object))
        return Fail("no result: " + result);
    if (MemberString(object, "type") == "undefined")
        value = "undefined";
    else if (!JsonMember(object, "value", raw))
        return Fail("a result without a value: " + object);
    else if (!JsonString(raw, value))
        value = raw;
    return true;
}

std::string Chromium::Evaluate(const std::string& expression)
{
    std::string value;
    if (!Evaluate(expression, value))
        return "evaluation failed: " + m_Error;
    return value;
}

bool Chromium::WaitUntil(const std::string& expression, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    std::string check = "!!(" + expression + ")";
    for (;;)
    {
        std::string value;
        bool evaluated = Evaluate(check, value);
        if (evaluated && value == "true")
            return true;
        if (Clock::now() >= deadline)
            return Fail("still not true after " + std::to_string(timeout.count()) + " ms: " + expression +
                        (evaluated ? "" : " (" + m_Error + ")"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool Chromium::Click(const std::string& selector)
{
    std::string centre;
    if (!Evaluate("(() => { const e = document.querySelector(" + Quote(selector) +
                      "); e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect(); "
                      "return (r.left + r.width / 2) + ' ' + (r.top + r.height / 2); })()",
                  centre))
        return false;
    std::string x = centre.substr(0, centre.find(' ')), y = centre.substr(centre.find(' ') + 1);
    std::string result;
    for (const char* type : {"mousePressed", "mouseReleased"})
    {
        if (!Call("Input.dispatchMouseEvent",
                  std::string("{\"type\":\"") + type + "\",\"x\":" + x + ",\"y\":" + y +
                      ",\"button\":\"left\",\"buttons\":1,\"clickCount\":1}",
                  result))
            return false;
    }
    return true;
}

bool Chromium::PressKey(const std::string& key)
{
    struct tKey
    {
        const char* m_Name;
        int m_Code;
        const char* m_Text;
    };
    static const tKey KEYS[] = {
        {"Enter", 13, "\r"},   {"Tab", 9, ""},      {"Backspace", 8, ""},   {"Escape", 27, ""},
        {"ArrowLeft", 37, ""}, {"ArrowUp", 38, ""}, {"ArrowRight", 39, ""}, {"ArrowDown", 40, ""},
    };
    for (const tKey& entry : KEYS)
    {
        if (key != entry.m_Name)
            continue;
        std::string common = ",\"key\":" + Quote(key) + ",\"code\":" + Quote(key) +
                             ",\"windowsVirtualKeyCode\":" + std::to_string(entry.m_Code);
        // A key with text is a keyDown (which also types it); one without is a rawKeyDown.
        std::string down = entry.m_Text[0]
                               ? "{\"type\":\"keyDown\",\"text\":" + Quote(entry.m_Text) + common + "}"
                               : "{\"type\":\"rawKeyDown\"" + common + "}";
        std::string result;
        return Call("Input.dispatchKeyEvent", down, result) &&
               Call("Input.dispatchKeyEvent", "{\"type\":\"keyUp\"" + common + "}", result);
    }
    return Fail("no key called " + key);
}

bool Chromium::Type(const std::string& text)
{
    std::string result;
    return Call("Input.insertText", "{\"text\":" + Quote(text) + "}", result);
}

bool Chromium::SetViewport(int width, int height, bool mobile)
{
    std::string result;
    return Call("Emulation.setDeviceMetricsOverride",
                "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                    ",\"deviceScaleFactor\":1,\"mobile\":" + (mobile ? "true" : "false") + "}",
                result);
}

bool Chromium::Screenshot(const std::string& pngPath)
{
    std::string result;
    if (!Call("Page.captureScreenshot", "{\"format\":\"png\"}", result))
        return false;
    std::string png = DecodeBase64(MemberString(result, "data"));
    if (png.empty())
        return Fail("the screenshot holds no picture");
    std::ofstream(pngPath, std::ios::binary) << png;
    return true;
}
