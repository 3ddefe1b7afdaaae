/*
 * Frees the easy handle a destroyed request still holds.
 */
#include <Network/CHTTPRequest.h>

namespace Zenthic3D
{
CHTTPRequest::~CHTTPRequest()
{
    if (m_pEasy)
        curl_easy_cleanup(m_pEasy);
}
} // namespace Zenthic3D
