// Decodes one packet as the server framed it. Every read is checked against the received bytes: a packet
// that is cut short, carries bytes beyond its layout or has a bad frame becomes a tMalformed record.
#pragma once

#include <testclient/ServerRecords.h>

#include <Engine/CBinaryReader.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zenthic3D
{
class CServerPacketParser
{
public:
    static tServerRecord Parse(const void* data, size_t length);

private:
    explicit CServerPacketParser(Stream* payload);

    bool Decode(uint32_t type, tServerRecord& record);
    template <class T> bool DecodeAs(tServerRecord& record);

    // The shared records read themselves.
    template <class T> bool Read(T& record) { return record.Read(m_Reader.GetStream()); }

    CBinaryReader m_Reader;
};
} // namespace Zenthic3D
