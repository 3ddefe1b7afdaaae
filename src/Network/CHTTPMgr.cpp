/*
 * Runs up to CAPACITY HTTP transfers in fixed slots, each request owning a libcurl easy handle
 * inside one shared multi handle that Process drives without waiting. Requests may be queued or
 * dropped from inside write callbacks, while libcurl forbids adding or removing handles.
 * m_bPerforming therefore defers both: queued ones wait in m_PendingAdds, dropped ones are only
 * flagged, and Settle applies them once curl_multi_perform returns. Finished transfers are
 * collected first and their easy handles released before any completion runs, and each request is
 * destroyed after its turn.
 */
#include <Network/CHTTPMgr.h>

#include <Engine/Context.h>

#include <utility>

namespace Zenthic3D
{
namespace
{
// Scripts fetch web resources; other schemes (files on this machine among them) are not theirs to reach.
constexpr const char* ALLOWED_PROTOCOLS = "http,https";
} // namespace

CHTTPMgr::CHTTPMgr(Context* context) : m_pContext(context) {}

// Live requests are destroyed without their completion. Pending adds point into slots just
// emptied, so the list is only cleared.
CHTTPMgr::~CHTTPMgr()
{
    for (std::unique_ptr<CHTTPRequest>& request : m_Requests)
    {
        if (request)
            Destroy(request.get());
    }
    m_PendingAdds.clear();
    if (m_pMulti)
        curl_multi_cleanup(m_pMulti);
}

bool CHTTPMgr::Queue(std::unique_ptr<CHTTPRequest> request, const char* url, const std::string& postData)
{
    // On every false return the unique_ptr destroys the request.
    if (IsFull())
        return false;
    if (!m_pMulti && !(m_pMulti = curl_multi_init()))
        return false;
    CURL* easy = NewEasyHandle(request.get(), url, postData);
    if (!easy)
        return false;
    int32_t slot = 0;
    // IsFull ruled out a full table, so a free slot exists; with slots 0 and 2 in use the request
    // takes slot 1.
    while (m_InUse[slot])
        ++slot;
    CHTTPRequest* queued = request.get();
    queued->m_pManager = this;
    queued->m_pEasy = easy;
    queued->m_Slot = slot;
    m_InUse[slot] = 1;
    m_Requests[slot] = std::move(request);
    ++m_ActiveCount;
    // Inside a write callback the add waits for Settle, but the slot is already taken and counted.
    if (m_bPerforming)
    {
        m_PendingAdds.push_back(queued);
        return true;
    }
    if (curl_multi_add_handle(m_pMulti, easy) != CURLM_OK)
    {
        Destroy(queued);
        return false;
    }
    queued->m_bAdded = true;
    return true;
}

CURL* CHTTPMgr::NewEasyHandle(CHTTPRequest* request, const char* url, const std::string& postData) const
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return nullptr;
    // Only the URL, body, user agent and protocol options are checked; a failure there frees the
    // handle and Queue returns false.
    bool set = curl_easy_setopt(easy, CURLOPT_URL, url) == CURLE_OK;
    if (!postData.empty())
    {
        // Copied with its length: script text may hold zero bytes and does not outlive the call.
        set = set &&
              curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData.size())) ==
                  CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, postData.data()) == CURLE_OK;
    }
    if (m_pContext)
        set =
            set && curl_easy_setopt(easy, CURLOPT_USERAGENT, m_pContext->GetUserAgent().c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS) == CURLE_OK;
    if (!set)
    {
        curl_easy_cleanup(easy);
        return nullptr;
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
    // Lets Process map a finished easy handle back to its request.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, request);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, m_StallSeconds);
    // Below one byte a second for m_StallSeconds, the transfer fails as timed out.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_StallSeconds);
    return easy;
}

size_t CHTTPMgr::WriteData(char* data, size_t size, size_t count, void* userData)
{
    auto* request = static_cast<CHTTPRequest*>(userData);
    // A dropped request's transfer is ended by refusing what still arrives.
    if (request->m_bDropped)
        return 0;
    return request->Write(reinterpret_cast<const uint8_t*>(data), size * count);
}

void CHTTPMgr::Process()
{
    if (!m_pMulti)
        return;
    // With nothing active the multi handle is freed; the next Queue creates a new one.
    if (m_ActiveCount == 0)
    {
        curl_multi_cleanup(std::exchange(m_pMulti, nullptr));
        return;
    }
    int running = 0;
    m_bPerforming = true;
    curl_multi_perform(m_pMulti, &running);
    m_bPerforming = false;

    // Every finished transfer is taken before any completion runs: a completion function may drop other
    // requests, and what it drops must not be read afterwards.
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_pMulti, &left))
    {
        if (message->msg != CURLMSG_DONE)
            continue;
        char* privateData = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
        auto* request = reinterpret_cast<CHTTPRequest*>(privateData);
        request->m_bFinished = true;
        m_Finished.push_back({request, message->data.result, 0});
    }
    // Settle runs before cleanup: requests it could not add join m_Finished with m_bAdded false,
    // so only their easy handle is freed.
    Settle();
    for (tFinished& finished : m_Finished)
    {
        CHTTPRequest* request = finished.m_pRequest;
        // Read before the handle is freed, and it stays 0 when no response came.
        curl_easy_getinfo(request->m_pEasy, CURLINFO_RESPONSE_CODE, &finished.m_ResponseCode);
        if (request->m_bAdded)
            curl_multi_remove_handle(m_pMulti, request->m_pEasy);
        request->m_bAdded = false;
        // Nulled so the request's destructor does not clean it up a second time.
        curl_easy_cleanup(std::exchange(request->m_pEasy, nullptr));
    }
    // Completion functions may queue requests (which never land in this list) and drop any request;
    // those in it are only marked, so each entry stays valid until its turn.
    for (size_t index = 0; index < m_Finished.size(); ++index)
    {
        tFinished finished = m_Finished[index];
        // A request dropped by an earlier completion in this loop is still destroyed here, but its
        // completion is skipped.
        if (!finished.m_pRequest->m_bDropped)
            finished.m_pRequest->OnCompleted(static_cast<int32_t>(finished.m_Result),
                                             static_cast<int32_t>(finished.m_ResponseCode));
        Destroy(finished.m_pRequest);
    }
    m_Finished.clear();
}

void CHTTPMgr::Settle()
{
    for (CHTTPRequest* request : m_PendingAdds)
    {
        // A request dropped during perform is skipped, and the scan below destroys it because it
        // is not finished.
        if (request->m_bDropped)
            continue;
        if (curl_multi_add_handle(m_pMulti, request->m_pEasy) == CURLM_OK)
            request->m_bAdded = true;
        else
        {
            // The script was told it was queued: it hears of the failure like of any other.
            request->m_bFinished = true;
            // Reported with response code 0, after a completion for the failed add.
            m_Finished.push_back({request, CURLE_FAILED_INIT, 0});
        }
    }
    m_PendingAdds.clear();
    // The flag is cleared, and all slots are scanned only when a drop happened during perform.
    if (!std::exchange(m_bHasDropped, false))
        return;
    for (std::unique_ptr<CHTTPRequest>& request : m_Requests)
    {
        // Finished requests stay, because Process's completion loop destroys them without
        // delivering.
        if (request && request->m_bDropped && !request->m_bFinished)
            Destroy(request.get());
    }
}

void CHTTPMgr::RemoveRequests(const CResource* resource)
{
    for (std::unique_ptr<CHTTPRequest>& request : m_Requests)
    {
        // Already-dropped requests are skipped, so none is marked twice.
        if (request && !request->m_bDropped && request->GetResource() == resource)
            Drop(request.get());
    }
}

void CHTTPMgr::Drop(CHTTPRequest* request)
{
    if (m_bPerforming || request->m_bFinished)
    {
        request->m_bDropped = true;
        // Only unfinished drops need Settle's scan; finished ones go in Process's completion loop.
        m_bHasDropped = m_bHasDropped || !request->m_bFinished;
        return;
    }
    Destroy(request);
}

void CHTTPMgr::Destroy(CHTTPRequest* request)
{
    if (request->m_bAdded)
        curl_multi_remove_handle(m_pMulti, request->m_pEasy);
    int32_t slot = request->m_Slot;
    m_InUse[slot] = 0;
    --m_ActiveCount;
    // Resetting runs the request's destructor, which frees the easy handle it still holds.
    m_Requests[slot].reset();
}
} // namespace Zenthic3D
