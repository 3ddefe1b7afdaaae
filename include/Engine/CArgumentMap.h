// String-keyed dictionary of owned argument values: element data, document attributes.
// On the wire: a count, then per entry the value's tag, the key as a text and the payload.
#pragma once

#include <Engine/CArgument.h>

#include <string>
#include <unordered_map>

namespace Zenthic3D
{
class CArgumentMap : public CArgument
{
public:
    using Entries = std::unordered_map<std::string, CArgument*>;

    // A hint of 0 counts as 1.
    explicit CArgumentMap(size_t bucketHint = 1);
    ~CArgumentMap() override;

    // Takes over the caller's reference and releases a different value stored under the key.
    void Set(const char* key, CArgument* value);
    void Set(const std::string& key, CArgument* value);
    // Borrowed, or null.
    CArgument* Get(const char* key) const;
    CArgument* Get(const std::string& key) const;
    // True when the key was present.
    bool Remove(const char* key);
    void Clear();
    // Makes room for `count` entries.
    void Reserve(size_t count) { m_Entries.reserve(count); }

    size_t GetCount() const { return m_Entries.size(); }
    // The hash table's own order, which carries no meaning.
    Entries::const_iterator begin() const { return m_Entries.begin(); }
    Entries::const_iterator end() const { return m_Entries.end(); }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    // Deep copy keeping the net object manager; null when a value cannot be cloned.
    CArgumentMap* Clone() const override;

private:
    Entries m_Entries;
};
} // namespace Zenthic3D
