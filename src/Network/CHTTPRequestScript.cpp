#include <Network/CHTTPRequestScript.h>

#include <Engine/CArgumentArray.h>

namespace Zenthic3D
{
CHTTPRequestScript::CHTTPRequestScript(CResource* resource, CFunction* onData, CFunction* onCompleted)
    : m_pResource(resource)
{
    m_pOnData = onData;
    m_pOnCompleted = onCompleted;
}

size_t CHTTPRequestScript::Write(const uint8_t* data, size_t length)
{
    if (!m_pOnData)
        return length;
    // The script may drop the request (stopping its resource) while its function runs.
    Strong<CFunction> function = m_pOnData;
    CArgumentArray arguments(1);
    arguments.AddBytes(data, length);
    CReturnValue result;
    // A script error is reported by the function's binding and accepts the chunk like no answer.
    if (!function->Call(arguments, &result) || result.GetCount() == 0 || !result.GetAt(0)->IsNumber())
        return length;
    double accepted = 0;
    result.GetAt(0)->ToNumber(accepted);
    // Any other count must abort; passed on as it is, some values would ask libcurl to pause instead,
    // and a paused transfer never completes.
    return accepted == static_cast<double>(length) ? length : 0;
}

void CHTTPRequestScript::OnCompleted(int32_t resultCode, int32_t responseCode)
{
    if (!m_pOnCompleted)
        return;
    Strong<CFunction> function = m_pOnCompleted;
    CArgumentArray arguments(2);
    arguments.AddNumber(resultCode);
    arguments.AddNumber(responseCode);
    function->Call(arguments, nullptr);
}
} // namespace Zenthic3D
