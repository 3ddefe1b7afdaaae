// HTTP exchanges byte for byte over loopback, for tests of what a server answers to requests a
// well-behaved client would not send (dot segments, escapes, over-long lines).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writes `request` to 127.0.0.1:port exactly as given and returns everything read until the peer
// closes or the time runs out (ask for "Connection: close" to not wait for the time-out). Empty when
// nothing listens there.
std::string RawHttpRequest(uint16_t port, const std::string& request,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

// An answer split into its parts.
struct HttpResponse
{
    int m_Status = 0;
    std::vector<std::pair<std::string, std::string>> m_Headers;
    // Decoded when the answer is chunked.
    std::string m_Body;

    // The first header of that name (case-insensitive), empty when absent.
    std::string GetHeader(const std::string& name) const;
};

// False when `raw` does not start with a status line and a complete header block.
bool ParseHttpResponse(const std::string& raw, HttpResponse& out);
