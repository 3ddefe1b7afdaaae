#include <Engine/CArgumentMap.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>
#include <Engine/ZenthicAssert.h>

#include <algorithm>

namespace Zenthic3D
{
namespace
{
// The announced count only sizes the table; a peer must not make us allocate for entries it never sends.
constexpr size_t MAX_BUCKET_HINT = 1 << 16;
} // namespace

CArgumentMap::CArgumentMap(size_t bucketHint)
    : CArgument(ARGUMENT_MAP), m_Entries(bucketHint ? bucketHint : 1)
{
}

CArgumentMap::~CArgumentMap()
{
    Clear();
}

void CArgumentMap::Set(const char* key, CArgument* value)
{
    if (!ZASSERT(key))
        return;
    Set(std::string(key), value);
}

void CArgumentMap::Set(const std::string& key, CArgument* value)
{
    if (!ZASSERT(value))
        return;
    auto [entry, inserted] = m_Entries.try_emplace(key, value);
    if (inserted || entry->second == value)
        return;
    CArgument* old = entry->second;
    entry->second = value;
    old->Release();
}

CArgument* CArgumentMap::Get(const char* key) const
{
    return key ? Get(std::string(key)) : nullptr;
}

CArgument* CArgumentMap::Get(const std::string& key) const
{
    auto entry = m_Entries.find(key);
    return entry == m_Entries.end() ? nullptr : entry->second;
}

bool CArgumentMap::Remove(const char* key)
{
    if (!key)
        return false;
    auto entry = m_Entries.find(key);
    if (entry == m_Entries.end())
        return false;
    CArgument* value = entry->second;
    m_Entries.erase(entry);
    value->Release();
    return true;
}

void CArgumentMap::Clear()
{
    for (auto& entry : m_Entries)
        entry.second->Release();
    m_Entries.clear();
}

bool CArgumentMap::Read(Stream* stream)
{
    CReadDepth depth;
    CBinaryReader reader(stream);
    Clear();
    if (depth.IsExceeded())
        return false;

    uint32_t count;
    if (!reader.ReadCount(count) || count >= 0x80000000u)
        count = 0;
    // Each entry takes at least its tag and an empty key.
    size_t hint = std::min<size_t>({count, static_cast<size_t>(reader.GetRemaining() / 2), MAX_BUCKET_HINT});
    m_Entries.reserve(hint);
    for (uint32_t index = 0; index < count; ++index)
    {
        uint8_t type;
        if (!reader.ReadUInt8(type))
            return false;
        std::string key;
        if (!reader.ReadString(key))
            return false;
        CArgument* value = CreateContained(type, GetNetObjectMgr());
        if (!value)
        {
            GLogMessage(LOG_WARNING, "CArgument::Create(%s) - Failed", GetArgumentTypeEnumerator(type));
            return false;
        }
        value->SetNetObjectMgr(GetNetObjectMgr());
        if (!value->Read(stream))
        {
            value->Release();
            return false;
        }
        Set(key, value);
    }
    return true;
}

bool CArgumentMap::GetSize(size_t& size) const
{
    if (m_Entries.size() > UINT32_MAX)
        return false;
    size_t total = GetCountSize(static_cast<uint32_t>(m_Entries.size()));
    for (const auto& [key, value] : m_Entries)
    {
        size_t payload;
        if (key.size() > UINT32_MAX || !value->GetSize(payload))
            return false;
        total += 1 + GetCountSize(static_cast<uint32_t>(key.size())) + key.size() + payload;
    }
    size = total;
    return true;
}

bool CArgumentMap::Write(Stream* stream) const
{
    if (m_Entries.size() > UINT32_MAX)
        return false;
    Strong<Stream> hold = Strong<Stream>::Retain(stream);
    CBinaryWriter writer(stream);
    if (!writer.WriteCount(static_cast<uint32_t>(m_Entries.size())))
        return false;
    for (const auto& [key, value] : m_Entries)
    {
        if (!writer.WriteUInt8(value->GetType()) || !writer.WriteString(key) || !value->Write(stream))
            return false;
    }
    return true;
}

CArgumentMap* CArgumentMap::Clone() const
{
    CArgumentMap* clone = new CArgumentMap(m_Entries.size());
    clone->SetNetObjectMgr(GetNetObjectMgr());
    for (const auto& [key, value] : m_Entries)
    {
        CArgument* copy = value->Clone();
        if (!copy)
        {
            clone->Release();
            return nullptr;
        }
        clone->m_Entries.emplace(key, copy);
    }
    return clone;
}
} // namespace Zenthic3D
