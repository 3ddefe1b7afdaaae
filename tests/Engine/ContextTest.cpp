/*
 * Tests the engine Context: its log file format, message escaping and cutting, assertion output,
 * end banner, user-agent string, exception reports and millisecond clock. The fixture opens the
 * context's log on an in-memory stream with the timestamp format "T", so every written line starts
 * with "<T> ". Tests record the stream length before an action and compare only the bytes appended
 * after it, which keeps the start banner that Open writes out of the comparison.
 */
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Engine/OS.h>
#include <Engine/Strong.h>
#include <Engine/XException.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace Zenthic3D;

namespace
{
// The explicit length keeps any zero bytes in the buffer instead of ending the string at them.
std::string Contents(CUnlimitedStream* stream)
{
    return std::string(reinterpret_cast<const char*>(stream->GetData()), stream->GetLength());
}

class ContextLog : public ::testing::Test
{
protected:
    // The format is set before Open so that the start banner already carries the fixed "<T>"
    // prefix instead of a real time.
    void SetUp() override
    {
        m_Context.GetLog().SetTimestampFormat("T");
        m_Context.GetLog().Open(m_pFile.Get());
    }

    // Declared before m_Context, so the stream is built first and destroyed after the context, and
    // it still exists when the context writes to the log on destruction.
    Strong<CUnlimitedStream> m_pFile{new CUnlimitedStream};
    Context m_Context;
};
} // namespace

TEST_F(ContextLog, FileStartsWithMarkAndBanner)
{
    std::string text = Contents(m_pFile.Get());
    std::string dashes(60, '-');
    // rfind with position 0 is a starts-with check: the file must open with the mark bytes and
    // then a dashed banner line.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF<T> " + dashes + "\r\n", 0), 0u);
    EXPECT_NE(text.find("<T> --------------------- Logging Started ----------------------\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("<T> Zenthic 1.2.0\r\n<T> Platform: Linux\r\n"), std::string::npos);
}

TEST_F(ContextLog, LinesCarryTimestampAndTypePrefix)
{
    // Each case pairs a log type and a raw message with the exact bytes that one LogMessage call
    // must append, including the padded type tag and the CRLF ending.
    struct Case
    {
        eLogType type;
        const char* message;
        const char* line;
    } cases[] = {
        {LOG_INFO, "started\n", "<T> [INFO]    started\r\n"},
        {LOG_WARNING, "careful\n\n", "<T> [WARN]    careful\\x0A\r\n"},
        // Player and script text must not forge lines or drive the terminal.
        {LOG_INFO, "line1\nline2 [ERROR] fake", "<T> [INFO]    line1\\x0Aline2 [ERROR] fake\r\n"},
        {LOG_INFO,
         "\x1b[2J\r\x7f\tok \xC2\x9B"
         "1m \xC3\xA9",
         "<T> [INFO]    \\x1B[2J\\x0D\\x7F\tok \\xC2\\x9B1m \xC3\xA9\r\n"},
        {LOG_ERROR, "broken", "<T> [ERROR]   broken\r\n"},
        {LOG_CRITICAL, "dead", "<T> [CRITICAL]dead\r\n"},
        {LOG_PLAIN, "plain", "<T> plain\r\n"},
    };
    // The cases show that one trailing newline is dropped, and any other LF, CR, ESC, DEL or
    // \xC2\x9B byte pair is written as \xNN text. Tabs and the final two bytes pass through
    // unchanged, so "careful\n\n" becomes "careful\x0A".
    for (const Case& test : cases)
    {
        size_t before = m_pFile->GetLength();
        m_Context.LogMessage(test.type, "%s", test.message);
        EXPECT_EQ(Contents(m_pFile.Get()).substr(before), test.line);
    }
}

TEST_F(ContextLog, LongMessagesAreCut)
{
    std::string longText(5000, 'x');
    size_t before = m_pFile->GetLength();
    m_Context.LogMessage(LOG_PLAIN, "%s", longText.c_str());
    // A 5000-byte message keeps only its first 4095 characters, and the prefix and CRLF are added
    // after the cut.
    EXPECT_EQ(Contents(m_pFile.Get()).substr(before), "<T> " + std::string(4095, 'x') + "\r\n");
}

TEST_F(ContextLog, DisabledAssertionsPrintNothing)
{
    // The global switch is saved and restored at the end so that other tests see its original
    // value.
    bool asserts = g_bAsserts;
    g_bAsserts = false;
    size_t before = m_pFile->GetLength();
    // With assertions off, a false ZASSERT evaluates to false and appends nothing to the log.
    EXPECT_FALSE(ZASSERT(1 == 2));
    EXPECT_EQ(m_pFile->GetLength(), static_cast<int64_t>(before));
    g_bAsserts = true;
    ZASSERT(1 == 2);
    // The report's newlines reach the file escaped by the log, which is why \x0A appears in the
    // expected text.
    EXPECT_NE(Contents(m_pFile.Get()).find("Assertion failed!\\x0A\\x0AFile: "), std::string::npos);
    EXPECT_NE(Contents(m_pFile.Get()).find("Expression: 1 == 2"), std::string::npos);
    g_bAsserts = asserts;
}

TEST(Context, EndBannerWhenDestroyed)
{
    // The stream lives outside the inner scope so the end banner can be read after the context is
    // gone.
    Strong<CUnlimitedStream> file(new CUnlimitedStream);
    {
        Context context;
        context.GetLog().SetTimestampFormat("");
        // An empty format leaves the default format in place.
        EXPECT_STREQ(context.GetLog().GetTimestampFormat(), "%d/%m/%Y - %X");
        context.GetLog().Open(file.Get());
    }
    std::string text = Contents(file.Get());
    EXPECT_NE(text.find("---------------------- Logging Ended -----------------------\r\n"),
              std::string::npos);
    // Destroying the context clears the global context pointer.
    EXPECT_EQ(GGlobal::m_pContext, nullptr);
}

TEST(Context, UserAgentHasTwoBlanksBeforeThePlatform)
{
    Context context;
    context.AddUserAgent("VornServer/1.6.2");
    const std::string& agent = context.GetUserAgent();
    // Two spaces separate the engine version from the parenthesised platform, and each added agent
    // follows the closing parenthesis.
    EXPECT_EQ(agent.rfind("Zenthic3D/1.2.0  (Linux ", 0), 0u) << agent;
    EXPECT_NE(agent.find(") VornServer/1.6.2"), std::string::npos);
}

TEST(Context, ExceptionReportNamesTypeAndMessage)
{
    std::string report = Context::ShowExceptionMessage(std::runtime_error("boom"));
    EXPECT_EQ(report,
              "An unhandled exception of type 'std::runtime_error' occurred\n\nAdditional information: boom");

    // XException reports also carry the code in hex and decimal, followed by the file, the
    // function and the line.
    std::string engine =
        Context::ShowExceptionMessage(XException("bad state", 0x2A, "World.cpp", "Step", 12));
    EXPECT_EQ(engine, "An unhandled exception of type 'Zenthic3D::XException' occurred\n\nCode: 0x2A (42)"
                      "\nAdditional information: bad state\n\nFile: World.cpp\nFunction: Step\nLine: 12");
}

TEST(Context, ClockCountsMilliseconds)
{
    // Initialise comes before the first GetMilliseconds call. The elapsed time must cover the 20
    // ms sleep and stay under two seconds.
    OS::Initialise();
    uint64_t before = OS::GetMilliseconds();
    usleep(20000);
    uint64_t elapsed = OS::GetMilliseconds() - before;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 2000u);
}
