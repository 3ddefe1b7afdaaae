// The remote console page in a real browser against the real server: what an operator sees and does.
#include "Chromium.h"
#include "FreePort.h"
#include "RawHttp.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Written into server.xml as the console password and typed on the page to log in.
const char* const PASSWORD = "correct horse";
// The server's warning for an unknown command is a quote, the command, then this text, as in
// "'/nosuch" plus this.
const char* const NOT_RECOGNIZED =
    "' is not recognized as an internal or external command, operable program or batch file.";

class BrowserConsole : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Picked before the server starts, since both the server config and ConsoleAddress use it.
        m_ConsolePort = FindFreeTcpPort();
        StartServer(m_Server);
        ASSERT_TRUE(m_Browser.Launch()) << m_Browser.GetError();
        ASSERT_TRUE(m_Browser.Open(ConsoleAddress())) << m_Browser.GetError() << "\n" << m_Browser.GetLog();
        // The page must show "connected" before any test types into it.
        ASSERT_TRUE(WaitForState("connected")) << m_Browser.GetError();
    }

    // The server with its remote console on m_ConsolePort and no HTTP server, once the console answers.
    void StartServer(ServerProcess& server)
    {
        // The game port comes from a free UDP port, the HTTP server is off, and the console is on
        // m_ConsolePort with PASSWORD.
        server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(FindFreeUdpPort()) +
                                           "</port>\n<httpserver>false</httpserver>\n<rcon>true</rcon>\n"
                                           "<rconport>" +
                                           std::to_string(m_ConsolePort) + "</rconport>\n<rconpassword>" +
                                           PASSWORD + "</rconpassword>\n</server>\n");
        server.Start();
        ASSERT_TRUE(server.WaitForOutput("Server is now listening on port")) << server.GetOutput();
        // The console starts listening after that line.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // rfind at position 0 checks that the reply begins with "HTTP/1.1 200"; the loop polls
        // every 50 ms for up to 10 s.
        while (RawHttpRequest(m_ConsolePort, "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
                   .rfind("HTTP/1.1 200", 0) != 0)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no console page\n"
                                                                  << server.GetOutput();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::string ConsoleAddress() const { return "http://127.0.0.1:" + std::to_string(m_ConsolePort) + "/"; }

    bool WaitForState(const std::string& state)
    {
        // Quote turns the text into a JavaScript string literal for the page's expression.
        return m_Browser.WaitUntil("document.getElementById('state').textContent === " +
                                   Chromium::Quote(state));
    }

    // Clicks into the field, types and presses Enter, as a person would.
    bool Enter(const std::string& field, const std::string& text)
    {
        return m_Browser.Click("#" + field) && m_Browser.Type(text) && m_Browser.PressKey("Enter");
    }

    // Logs in through the field and the button, or the Enter key; the state the server's answer left.
    std::string LogIn(const std::string& password, bool withEnterKey = false)
    {
        // The Enter-key path goes through Enter; otherwise the password is typed and the login
        // button is clicked.
        bool sent = withEnterKey ? Enter("password", password)
                                 : m_Browser.Click("#password") && m_Browser.Type(password) &&
                                       m_Browser.Click("#login");
        if (!sent || !m_Browser.WaitUntil("document.getElementById('state').textContent !== 'logging in'"))
            return "no answer: " + m_Browser.GetError();
        return m_Browser.Evaluate("document.getElementById('state').textContent");
    }

    // Waits for an output line reading exactly `text`; its classes tell the log type.
    std::string WaitForLineClass(const std::string& text)
    {
        std::string find = "[...document.querySelectorAll('#output .line')].find(l => l.textContent === " +
                           Chromium::Quote(text) + ")";
        if (!m_Browser.WaitUntil(find))
            return "no line '" + text + "': " + m_Browser.GetError() + "\noutput:\n" + Output();
        // Yields the class list, for example "line log-error".
        return m_Browser.Evaluate(find + ".className");
    }

    // "true" when the element takes space on the page.
    std::string Shown(const std::string& id)
    {
        // An element hidden with no layout box has no client rects, so this gives "false".
        return m_Browser.Evaluate("document.getElementById(" + Chromium::Quote(id) +
                                  ").getClientRects().length > 0");
    }

    std::string Output() { return m_Browser.Evaluate("document.getElementById('output').innerText"); }

    uint16_t m_ConsolePort = 0;
    ServerProcess m_Server;
    Chromium m_Browser;
};
} // namespace

TEST_F(BrowserConsole, LogsInRunsCommandsAndWalksTheHistory)
{
    // The body is laid out as flex only if the stylesheet was applied.
    EXPECT_EQ(m_Browser.Evaluate("getComputedStyle(document.body).display"), "flex")
        << "the stylesheet is missing";

    // Sent before logging in, so the server answers with an error, and the command still goes into
    // the history.
    ASSERT_TRUE(Enter("command", "/start early"));
    EXPECT_EQ(WaitForLineClass("Not authenticated"), "line log-error");

    ASSERT_EQ(LogIn("wrong"), "refused");
    EXPECT_EQ(m_Browser.Evaluate("document.getElementById('password').value"), "")
        << "the password stays in the field";
    // After a wrong password the server refuses every password for a moment: try again as a person would.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Retries with the Enter key every 200 ms for up to 15 s.
    while (LogIn(PASSWORD, true) != "logged in")
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the right password is still refused";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(Shown("login-form"), "false");

    ASSERT_TRUE(Enter("command", "/start nosuchresource"));
    EXPECT_EQ(WaitForLineClass("Unable to find the resource nosuchresource!"), "line log-error");
    EXPECT_EQ(WaitForLineClass("> /start nosuchresource"), "line echo");
    ASSERT_TRUE(Enter("command", "/nosuch"));
    EXPECT_EQ(WaitForLineClass(std::string("'/nosuch") + NOT_RECOGNIZED), "line log-warning");
    // The command field is cleared after each command is sent.
    EXPECT_EQ(m_Browser.Evaluate("document.getElementById('command').value"), "");

    // Up walks back through what ran, Down forward again to the line being written.
    ASSERT_TRUE(m_Browser.Type("/sta"));
    // Up goes from newest to oldest and stays on the oldest; Down walks back to the unsent "/sta".
    const char* const steps[][2] = {
        {"ArrowUp", "/nosuch"},      {"ArrowUp", "/start nosuchresource"},   {"ArrowUp", "/start early"},
        {"ArrowUp", "/start early"}, {"ArrowDown", "/start nosuchresource"}, {"ArrowDown", "/nosuch"},
        {"ArrowDown", "/sta"},
    };
    for (const auto& [key, expected] : steps)
    {
        ASSERT_TRUE(m_Browser.PressKey(key)) << m_Browser.GetError();
        EXPECT_EQ(m_Browser.Evaluate("document.getElementById('command').value"), expected)
            << "after " << key;
    }
    // What came back from the history runs again.
    ASSERT_TRUE(m_Browser.PressKey("ArrowUp"));
    // Two Ups from "/sta" reach "/start nosuchresource", which Enter runs a second time.
    ASSERT_TRUE(m_Browser.PressKey("ArrowUp"));
    ASSERT_TRUE(m_Browser.PressKey("Enter"));
    EXPECT_TRUE(
        m_Browser.WaitUntil("[...document.querySelectorAll('#output .line')].filter(l => l.textContent "
                            "=== 'Unable to find the resource nosuchresource!').length === 2"))
        << Output();
}

TEST_F(BrowserConsole, ServerTextShowsAsTextNeverAsMarkup)
{
    ASSERT_EQ(LogIn(PASSWORD), "logged in");
    // The resource name is markup that would set window.injected if the page inserted it as HTML.
    const std::string markup = "<img src=x onerror=\"window.injected=1\"><b>bold</b>";
    ASSERT_TRUE(Enter("command", "/start " + markup));
    EXPECT_EQ(WaitForLineClass("Unable to find the resource " + markup + "!"), "line log-error");
    EXPECT_EQ(WaitForLineClass("> /start " + markup), "line echo");
    // No img or b element may appear in the output, and the onerror code must not have run.
    EXPECT_EQ(m_Browser.Evaluate("document.querySelectorAll('#output img, #output b').length"), "0");
    EXPECT_EQ(m_Browser.Evaluate("typeof window.injected"), "undefined");
}

TEST_F(BrowserConsole, ReconnectsAfterTheServerWentAway)
{
    ASSERT_EQ(LogIn(PASSWORD), "logged in");
    EXPECT_EQ(Shown("reconnect"), "false");
    ASSERT_TRUE(Enter("command", "/quit"));
    // "/quit" stops the server, which is expected to exit with code 0.
    EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
    ASSERT_TRUE(WaitForState("disconnected")) << m_Browser.GetError();
    EXPECT_EQ(Shown("reconnect"), "true");
    EXPECT_EQ(m_Browser.Evaluate("document.getElementById('command').disabled"), "true");

    ServerProcess restarted;
    // StartServer reuses m_ConsolePort, so the page's address still reaches the new server.
    StartServer(restarted);
    ASSERT_TRUE(m_Browser.Click("#reconnect")) << m_Browser.GetError();
    ASSERT_TRUE(WaitForState("connected")) << m_Browser.GetError();
    EXPECT_EQ(Shown("reconnect"), "false");
    // A new connection starts without rights.
    EXPECT_EQ(Shown("login-form"), "true");
    ASSERT_TRUE(Enter("command", "/start again"));
    // Commands sent after reconnecting are refused until the operator logs in again.
    EXPECT_TRUE(m_Browser.WaitUntil("document.getElementById('output').lastElementChild.textContent === "
                                    "'Not authenticated'"))
        << Output();
}

TEST_F(BrowserConsole, FitsAPhoneScreen)
{
    // A 360 × 640 phone-sized viewport.
    ASSERT_TRUE(m_Browser.SetViewport(360, 640, true)) << m_Browser.GetError();
    ASSERT_EQ(LogIn(PASSWORD), "logged in");
    // A 200-character name gives long lines that must wrap to fit the screen.
    ASSERT_TRUE(Enter("command", "/start " + std::string(200, 'x')));
    ASSERT_TRUE(m_Browser.WaitUntil("document.querySelectorAll('#output .line').length >= 2")) << Output();
    // Nothing is wider than the screen, and the command line stays in view under the output.
    EXPECT_EQ(m_Browser.Evaluate("document.documentElement.scrollWidth <= innerWidth"), "true");
    EXPECT_EQ(
        m_Browser.Evaluate("(() => { const r = document.getElementById('command').getBoundingClientRect(); "
                           "return r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight && "
                           "r.height > 0; })()"),
        "true");
    EXPECT_EQ(m_Browser.Evaluate("[...document.querySelectorAll('#output .line')].every(l => "
                                 "l.getBoundingClientRect().right <= innerWidth)"),
              "true");
}
