// server.xml while it is parsed: typed reads of the top element's children, found ignoring case.
#pragma once

#include <Engine/CElementChunk.h>

#include <memory>
#include <string>

namespace Zenthic3D
{
class CServerConfiguration
{
public:
    // Takes ownership of the document's top element.
    explicit CServerConfiguration(CElementChunk* document) : m_pDocument(document) {}

    CElementChunk* GetDocument() const { return m_pDocument.get(); }
    // The first child element of that name, or null.
    CElementChunk* Find(const char* name) const;

    // The element's text, or the default when it is missing or has no text.
    std::string GetTextValue(const char* name, const char* defaultValue) const;
    // Base-10 strtol of the text (not a number reads 0), or the default without text.
    long GetIntegerValue(const char* name, long defaultValue) const;
    float GetFloatValue(const char* name, float defaultValue) const;
    // Exactly "true"/"1" or "false"/"0"; anything else gives the default.
    bool GetBoolValue(const char* name, bool defaultValue) const;

private:
    // The element's text when it has any, otherwise null.
    const char* FindText(const char* name) const;

    std::unique_ptr<CElementChunk> m_pDocument;
};
} // namespace Zenthic3D
