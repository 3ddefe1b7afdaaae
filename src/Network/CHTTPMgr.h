// The HTTP client: script transfers run side by side through one libcurl multi handle, driven once a
// frame on the main thread, which is where every callback runs. A member of the server.
#pragma once

#include <Network/CHTTPRequest.h>

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zenthic3D
{
class Context;

class CHTTPMgr
{
public:
    static constexpr int32_t CAPACITY = 1024;
    // Redirects followed before a transfer fails with CURLE_TOO_MANY_REDIRECTS: a redirect loop ends.
    static constexpr long MAX_REDIRECTS = 30;
    // A transfer that has not connected after this long, or that receives less than a byte a second for
    // this long, fails with CURLE_OPERATION_TIMEDOUT: a server that never answers cannot hold a slot for
    // ever.
    static constexpr long DEFAULT_STALL_SECONDS = 60;

    // The context gives the user agent; without one libcurl sends none.
    explicit CHTTPMgr(Context* context);
    // Remaining requests are dropped without their completion.
    ~CHTTPMgr();
    CHTTPMgr(const CHTTPMgr&) = delete;
    CHTTPMgr& operator=(const CHTTPMgr&) = delete;

    bool IsFull() const { return m_ActiveCount == CAPACITY; }
    // Starts a transfer for the request in the lowest free slot; a non-empty `postData` makes it a POST,
    // otherwise it is a GET. False (the request destroyed) when every slot is busy or libcurl refuses.
    bool Queue(std::unique_ptr<CHTTPRequest> request, const char* url, const std::string& postData);
    // Runs the transfers once without waiting and delivers every completion; without transfers the multi
    // handle goes.
    void Process();
    // Drops the resource's requests without their completion: nothing is called into its scripts again.
    void RemoveRequests(const CResource* resource);

    int32_t GetActiveCount() const { return m_ActiveCount; }
    bool HasMultiHandle() const { return m_pMulti != nullptr; }
    void SetStallSeconds(long seconds) { m_StallSeconds = seconds; }

private:
    static size_t WriteData(char* data, size_t size, size_t count, void* userData);
    CURL* NewEasyHandle(CHTTPRequest* request, const char* url, const std::string& postData) const;
    // Destroys the request, or while it cannot go yet (inside curl_multi_perform, or with its completion
    // about to be delivered) marks it so that nothing of it is called and it goes as soon as it can.
    void Drop(CHTTPRequest* request);
    // Takes the request out of the multi handle, frees its slot and destroys it.
    void Destroy(CHTTPRequest* request);
    // After curl_multi_perform: adds the handles made during it and destroys the requests dropped during
    // it whose transfer did not end.
    void Settle();

    Context* m_pContext;
    CURLM* m_pMulti = nullptr;
    int32_t m_ActiveCount = 0;
    std::array<uint8_t, CAPACITY> m_InUse{};
    // A slot in use owns its request.
    std::array<std::unique_ptr<CHTTPRequest>, CAPACITY> m_Requests;
    long m_StallSeconds = DEFAULT_STALL_SECONDS;
    // Set while curl_multi_perform runs: libcurl refuses to add or remove handles from its callbacks.
    bool m_bPerforming = false;
    // A request was dropped during curl_multi_perform and waits to be destroyed.
    bool m_bHasDropped = false;
    // Queued during curl_multi_perform: added to the multi handle once it returns.
    std::vector<CHTTPRequest*> m_PendingAdds;
    struct tFinished
    {
        CHTTPRequest* m_pRequest;
        CURLcode m_Result;
        long m_ResponseCode;
    };
    // Reused every frame: the requests whose completion is being delivered.
    std::vector<tFinished> m_Finished;
};
} // namespace Zenthic3D
