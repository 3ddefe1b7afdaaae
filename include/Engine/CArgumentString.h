// Byte-string value with an explicit length; kept NUL-terminated and may hold NUL bytes.
#pragma once

#include <Engine/CArgument.h>

#include <string>

namespace Zenthic3D
{
class CArgumentString final : public CArgument
{
public:
    CArgumentString() : CArgument(ARGUMENT_STRING) {}
    explicit CArgumentString(const char* text);
    CArgumentString(const char* text, size_t length);

    // Replaces the text by a copy of `length` bytes.
    void SetString(const char* text, size_t length);
    const char* GetString(size_t* length = nullptr) const;
    size_t GetLength() const { return m_String.size(); }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    std::string m_String;
};
} // namespace Zenthic3D
