// The world as this client sees it: the elements the server has created here and not deleted, their types
// and the machine that simulates each. Owned by the test client, which applies every decoded packet in
// arrival order.
#pragma once

#include <testclient/ServerRecords.h>

#include <cstdint>
#include <map>
#include <vector>

namespace Zenthic3D
{
class CClientWorld
{
public:
    struct tElement
    {
        uint32_t m_Type = 0;
        // Machine index, -1 for none or when the create record's front could not be read.
        int32_t m_Syncer = -1;
    };

    void Apply(const tServerRecord& record);
    // The client deleted these itself (and tells the server so).
    void Remove(const std::vector<int32_t>& networkIds);
    void Clear() { m_Elements.clear(); }

    bool Has(int32_t networkId) const { return m_Elements.count(networkId) != 0; }
    // Null when the element does not exist here.
    const tElement* Find(int32_t networkId) const;
    const std::map<int32_t, tElement>& GetElements() const { return m_Elements; }

private:
    std::map<int32_t, tElement> m_Elements;
};
} // namespace Zenthic3D
