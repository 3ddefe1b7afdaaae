// One transfer of the HTTP client manager and what is done with what arrives. Made by the caller,
// owned by the manager from queuing until its completion has been delivered or it is dropped.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class CHTTPMgr;
class CResource;

class CHTTPRequest
{
public:
    CHTTPRequest() = default;
    // Cleans up the easy handle; the manager has taken it out of its multi handle first.
    virtual ~CHTTPRequest();
    CHTTPRequest(const CHTTPRequest&) = delete;
    CHTTPRequest& operator=(const CHTTPRequest&) = delete;

    // A received chunk; the count of bytes accepted, where anything but `length` aborts the transfer.
    virtual size_t Write(const uint8_t* data, size_t length) = 0;
    // The transfer is over: libcurl's result code and the HTTP response code (0 when none came).
    virtual void OnCompleted(int32_t resultCode, int32_t responseCode) = 0;
    // The resource on whose behalf the request runs, if any; its requests go when it stops.
    virtual CResource* GetResource() const { return nullptr; }

    CHTTPMgr* GetManager() const { return m_pManager; }
    // The manager's slot, or -1 before queuing.
    int32_t GetSlot() const { return m_Slot; }

private:
    friend class CHTTPMgr;

    CHTTPMgr* m_pManager = nullptr;
    CURL* m_pEasy = nullptr;
    int32_t m_Slot = -1;
    // In the multi handle (a handle made inside a libcurl callback waits until the call is over).
    bool m_bAdded = false;
    // Its transfer is finished and its completion is about to be delivered.
    bool m_bFinished = false;
    // Dropped while the manager could not let go of it yet: nothing of it is called any more.
    bool m_bDropped = false;
};
} // namespace Zenthic3D
