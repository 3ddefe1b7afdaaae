// Byte-buffer value with an explicit length.
#pragma once

#include <Engine/CArgument.h>

#include <vector>

namespace Zenthic3D
{
class CArgumentBytes : public CArgument
{
public:
    CArgumentBytes() : CArgument(ARGUMENT_BYTES) {}
    // Copies the bytes.
    CArgumentBytes(const uint8_t* data, size_t length);

    const uint8_t* GetData() const { return m_Bytes.data(); }
    size_t GetLength() const { return m_Bytes.size(); }

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* stream) const override;
    CArgument* Clone() const override;

private:
    std::vector<uint8_t> m_Bytes;
};
} // namespace Zenthic3D
