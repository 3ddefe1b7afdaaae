// Element node of a document tree (server.xml, meta.xml, map files): a name, a text value, named
// attributes and ordered children, loaded from XML or from the binary chunk format alike.
#pragma once

#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentString.h>
#include <Engine/CChunk.h>

namespace Zenthic3D
{
class CElementChunk : public CChunk
{
public:
    CElementChunk() : CChunk(CHUNK_ELEMENT) {}

    // The document's top-level element, owned by the caller; null when the data holds none.
    // Binary documents ("HBF") are tried first; anything else is read as XML text.
    static CElementChunk* Load(Stream* stream);

    // The first element child at or after `start` whose name matches ignoring case.
    CElementChunk* FindChunk(size_t start, const char* name) const;
    // The attribute's text when present and of string kind; the name matches exactly.
    const char* Attribute(const char* name, size_t* length = nullptr) const;
    // The element's text, empty when it has none.
    const char* GetValue(size_t* length = nullptr) const { return m_Value.GetString(length); }
    void SetValue(const char* text, size_t length) { m_Value.SetString(text, length); }

    CArgumentString& GetValueArgument() { return m_Value; }
    CArgumentMap& GetAttributes() { return m_Attributes; }
    const CArgumentMap& GetAttributes() const { return m_Attributes; }

    // The value as a text, then the attribute map.
    bool ReadData(Stream* stream) override;
    bool WriteData(Stream* stream) override;

private:
    static CElementChunk* LoadBinary(Stream* stream);
    static CElementChunk* LoadXML(Stream* stream);

    CArgumentString m_Value;
    CArgumentMap m_Attributes;
};
} // namespace Zenthic3D
