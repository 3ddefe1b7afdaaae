// The world as this client sees it: the elements the server has created here and not deleted, their types
// and the machine that simulates each, and which of them is this client's own player. Owned by the test
// client, which applies every decoded packet in arrival order.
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
    void Clear();

    bool Has(int32_t networkId) const { return m_Elements.count(networkId) != 0; }
    // Null when the element does not exist here.
    const tElement* Find(int32_t networkId) const;
    const std::map<int32_t, tElement>& GetElements() const { return m_Elements; }
    // The client's machine index from the session, -1 before it is accepted.
    int32_t GetOwnIndex() const { return m_OwnIndex; }
    // The network id of the client's player element, -1 while it has none.
    int32_t GetOwnPlayer() const { return m_OwnPlayer; }

private:
    std::map<int32_t, tElement> m_Elements;
    int32_t m_OwnIndex = -1;
    int32_t m_OwnPlayer = -1;
};
} // namespace Zenthic3D
