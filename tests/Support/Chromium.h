// Headless Chromium driven over its DevTools protocol, for tests of the pages the server serves.
// The test owns the browser: the destructor ends it and removes its profile folder.
#pragma once

#include "WebSocketClient.h"

#include <chrono>
#include <deque>
#include <string>
#include <sys/types.h>

class Chromium
{
public:
    Chromium() = default;
    ~Chromium();
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    // Starts /usr/bin/chromium and connects to its debugging port; false with GetError() saying why.
    bool Launch(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Opens `url` in a new tab and waits for its load event; everything below acts on that tab.
    bool Open(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Evaluates a JavaScript expression in the tab, awaiting a promise: a string result as it is,
    // anything else as JSON text ("undefined" for undefined). False when it throws.
    bool Evaluate(const std::string& expression, std::string& result);
    // The same for assertions: the result, or "evaluation failed: " and why.
    std::string Evaluate(const std::string& expression);
    // Polls until the expression is truthy: true, or the time runs out: false, with the last value.
    bool WaitUntil(const std::string& expression,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // A left click with the mouse in the middle of the first element matching `selector`.
    bool Click(const std::string& selector);
    // Presses and releases a key in the focused element: "Enter", "Tab", "Backspace", "Escape", an arrow.
    bool PressKey(const std::string& key);
    // Types text into the focused element as an input method would.
    bool Type(const std::string& text);
    // Emulates a screen of that size in CSS pixels; `mobile` as on a phone.
    bool SetViewport(int width, int height, bool mobile);
    bool Screenshot(const std::string& pngPath);

    // Sends one command (to the open tab when `toTab`) and waits for its answer; `result` gets the
    // result object as JSON text.
    bool Call(const std::string& method, const std::string& paramsJson, std::string& result,
              bool toTab = true, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    const std::string& GetError() const { return m_Error; }
    // What the browser printed, for failure messages.
    std::string GetLog() const;

    // A JSON string literal, which is also a JavaScript one: for text spliced into an expression.
    static std::string Quote(const std::string& text);

private:
    bool Fail(const std::string& error);
    bool WaitForEvent(const std::string& method, std::chrono::milliseconds timeout);
    void Stop();

    pid_t m_Pid = -1;
    std::string m_Folder;
    WebSocketClient m_DevTools;
    int m_NextId = 1;
    std::string m_SessionId;
    // Events that arrived while waiting for answers, oldest first.
    std::deque<std::string> m_Events;
    std::string m_Error;
};
