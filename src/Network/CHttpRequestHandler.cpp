/*
 * Answers web requests. "/sig" gets a fixed body, other paths are mapped to a regular file under
 * the web root and served by libwebsockets with a type taken from the extension, and the rest get
 * 404. Paths are checked component by component before realpath, and the resolved file must still
 * lie under the resolved root.
 */
#include <Network/CHttpRequestHandler.h>

#include <Network/CWebConnection.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <libwebsockets.h>
#include <strings.h>
#include <sys/stat.h>

namespace Zenthic3D
{
namespace
{
// The reply body for "/sig"; its terminating zero is not sent.
constexpr char SIGNATURE[] = "DAVO";

// Every component a plain name: no "." or "..", no control characters, no back slashes.
bool IsPlainPath(const char* path)
{
    if (*path != '/')
        return false;
    const char* component = path + 1;
    for (const char* position = component;; ++position)
    {
        unsigned char character = static_cast<unsigned char>(*position);
        // For "/a/../b" the component ".." has length 2 and fails. Empty components, as in "//" or
        // a trailing slash, pass, and ResolvePath rejects anything that is not a regular file.
        if (character == '/' || character == '\0')
        {
            size_t length = position - component;
            if ((length == 1 && component[0] == '.') || (length == 2 && memcmp(component, "..", 2) == 0))
                return false;
            if (character == '\0')
                return true;
            component = position + 1;
        }
        else if (character < 0x20 || character == '\\' || character == 0x7F)
            return false;
    }
}
} // namespace

const char* GetContentType(const std::string& path)
{
    struct tType
    {
        const char* m_pszExtension;
        const char* m_pszType;
    };
    static const tType TYPES[] = {
        {".html", "text/html"},        {".htm", "text/html"},
        {".css", "text/css"},          {".js", "application/javascript"},
        {".json", "application/json"}, {".txt", "text/plain"},
        {".xml", "text/xml"},          {".png", "image/png"},
        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},         {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
    };
    // Searching for either character keeps a dot in a directory name from counting: "/a.b/file"
    // ends at the slash and gets the default type.
    size_t dot = path.find_last_of("./");
    if (dot != std::string::npos && path[dot] == '.')
    {
        for (const tType& type : TYPES)
        {
            // Case-insensitive, so "/LOGO.PNG" gets image/png.
            if (strcasecmp(path.c_str() + dot, type.m_pszExtension) == 0)
                return type.m_pszType;
        }
    }
    return "application/octet-stream";
}

std::string CHttpRequestHandler::ResolvePath(const char* path) const
{
    // A lone "/" is refused along with paths that fail the component check.
    if (!path || !IsPlainPath(path) || path[1] == '\0')
        return {};
    std::string candidate = m_WebRoot + path;
    // realpath allocates its result, or returns null when the path does not exist; both are freed
    // below.
    char* resolved = realpath(candidate.c_str(), nullptr);
    char* root = realpath(m_WebRoot.c_str(), nullptr);
    std::string result;
    if (resolved && root)
    {
        std::string inside(root);
        // The trailing slash keeps a sibling such as "/srv/web2" from matching a root of
        // "/srv/web".
        inside += '/';
        struct stat info;
        // A link may point anywhere: what it resolves to must still lie in the web root.
        if (strncmp(resolved, inside.c_str(), inside.size()) == 0 && stat(resolved, &info) == 0 &&
            S_ISREG(info.st_mode))
            result = resolved;
    }
    free(resolved);
    free(root);
    return result;
}

int CHttpRequestHandler::HandleRequest(lws* connection, const char* path) const
{
    if (path && strcasecmp(path, "/sig") == 0)
        return CWebConnection::Reply(connection, 200, "text/html", SIGNATURE, sizeof(SIGNATURE) - 1, true);
    std::string file = ResolvePath(path);
    if (file.empty())
        return CWebConnection::ReplyStatus(connection, HTTP_STATUS_NOT_FOUND);
    // Negative means failure and closes the connection. Positive means the transaction already
    // ended, and the connection closes only if libwebsockets asks to.
    int result = lws_serve_http_file(connection, file.c_str(), GetContentType(file), nullptr, 0);
    if (result < 0)
        return -1;
    if (result > 0)
        return lws_http_transaction_completed(connection) ? -1 : 0;
    return 0;
}
} // namespace Zenthic3D
