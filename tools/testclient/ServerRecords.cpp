#include <testclient/ServerRecords.h>

#include <Engine/CMemoryStream.h>

namespace Zenthic3D
{
std::optional<tCreateFront> ReadCreateFront(const tElementRecord& record)
{
    Strong<CMemoryStream> stream(new CMemoryStream(record.m_Data.data(), record.m_Data.size()));
    tCreateFront front;
    if (!front.m_Data.Read(stream.Get()))
        return std::nullopt;
    front.m_TypeBytes = record.m_Data.size() - static_cast<size_t>(stream->Tell());
    return front;
}
} // namespace Zenthic3D
