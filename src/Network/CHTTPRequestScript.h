// A request made by a script: each received chunk goes to one script function, the outcome to another.
// Owned by the HTTP client manager like every request.
#pragma once

#include <Network/CHTTPRequest.h>

#include <Engine/CFunction.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
class CHTTPRequestScript : public CHTTPRequest
{
public:
    // Either function may be null. `resource` is only compared, never followed.
    CHTTPRequestScript(CResource* resource, CFunction* onData, CFunction* onCompleted);

    // The chunk as a bytes value; a number returned is the count accepted, anything else accepts all.
    size_t Write(const uint8_t* data, size_t length) override;
    // The completion function gets both codes as numbers.
    void OnCompleted(int32_t resultCode, int32_t responseCode) override;
    CResource* GetResource() const override { return m_pResource; }

private:
    CResource* m_pResource;
    Strong<CFunction> m_pOnData;
    Strong<CFunction> m_pOnCompleted;
};
} // namespace Zenthic3D
