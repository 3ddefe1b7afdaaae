// Answers HTTP requests for client files: "/sig" with the server's signature, everything else from the
// web root folder, never a directory listing and never a file outside the folder. It holds no state
// but the folder, so the HTTP server's thread and the remote console's port share one.
#pragma once

#include <string>

struct lws;

namespace Zenthic3D
{
class CHttpRequestHandler
{
public:
    explicit CHttpRequestHandler(std::string webRoot = "htdocs") : m_WebRoot(std::move(webRoot)) {}

    // Answers the request for `path`; the result is what the connection's request event returns.
    int HandleRequest(lws* connection, const char* path) const;
    // The host file `path` names below the web root, or empty when it names nothing servable.
    std::string ResolvePath(const char* path) const;
    const std::string& GetWebRoot() const { return m_WebRoot; }
    // Only while no endpoint serves requests with it.
    void SetWebRoot(std::string webRoot) { m_WebRoot = std::move(webRoot); }

private:
    std::string m_WebRoot;
};

// The content type a file name's extension suggests.
const char* GetContentType(const std::string& path);
} // namespace Zenthic3D
