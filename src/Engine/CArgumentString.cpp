#include <Engine/CArgumentString.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

#include <cstring>

namespace Zenthic3D
{
CArgumentString::CArgumentString(const char* text) : CArgument(ARGUMENT_STRING)
{
    if (text)
        m_String.assign(text);
}

CArgumentString::CArgumentString(const char* text, size_t length) : CArgument(ARGUMENT_STRING)
{
    SetString(text, length);
}

void CArgumentString::SetString(const char* text, size_t length)
{
    if (text)
        m_String.assign(text, length);
    else
        m_String.clear();
}

const char* CArgumentString::GetString(size_t* length) const
{
    if (length)
        *length = m_String.size();
    return m_String.c_str();
}

bool CArgumentString::Read(Stream* stream)
{
    std::string text;
    if (!CBinaryReader(stream).ReadString(text))
        return false;
    m_String.swap(text);
    return true;
}

bool CArgumentString::GetSize(size_t& size) const
{
    if (m_String.size() > UINT32_MAX)
        return false;
    size = GetCountSize(static_cast<uint32_t>(m_String.size())) + m_String.size();
    return true;
}

bool CArgumentString::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteString(m_String.data(), m_String.size());
}

CArgument* CArgumentString::Clone() const
{
    CArgumentString* clone = new CArgumentString(m_String.data(), m_String.size());
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
