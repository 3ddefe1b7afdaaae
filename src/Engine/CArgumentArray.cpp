#include <Engine/CArgumentArray.h>

#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentString.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CBaseObject.h>
#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>
#include <Engine/ZenthicAssert.h>

namespace Zenthic3D
{
CArgumentArray::CArgumentArray(size_t capacityHint) : CArgument(ARGUMENT_ARRAY)
{
    m_Arguments.reserve(capacityHint);
}

CArgumentArray::CArgumentArray(CArgumentArray&& other) noexcept
    : CArgument(ARGUMENT_ARRAY), m_Arguments(std::move(other.m_Arguments))
{
    SetNetObjectMgr(other.GetNetObjectMgr());
    other.m_Arguments.clear();
}

CArgumentArray::~CArgumentArray()
{
    Clear();
}

void CArgumentArray::Clear()
{
    for (CArgument* argument : m_Arguments)
        argument->Release();
    m_Arguments.clear();
}

void CArgumentArray::Append(CArgument* argument)
{
    if (argument)
        m_Arguments.push_back(argument);
}

void CArgumentArray::AddNull()
{
    Append(new CArgument(ARGUMENT_NIL));
}
void CArgumentArray::AddBoolean(bool value)
{
    Append(new CArgumentBoolean(value));
}
void CArgumentArray::AddString(const char* text, size_t length)
{
    Append(new CArgumentString(text, length));
}
void CArgumentArray::AddString(const char* text)
{
    Append(new CArgumentString(text));
}
void CArgumentArray::AddNumber(int32_t value)
{
    Append(new CArgumentInteger(value));
}
void CArgumentArray::AddNumber(int64_t value)
{
    Append(new CArgumentLongInteger(value));
}
void CArgumentArray::AddNumber(float value)
{
    Append(new CArgumentFloat(value));
}
void CArgumentArray::AddNumber(double value)
{
    Append(new CArgumentDouble(value));
}
void CArgumentArray::AddVector2D(const CVector2D& value)
{
    Append(new CArgumentVector2D(value));
}
void CArgumentArray::AddVector3D(const CVector3D& value)
{
    Append(new CArgumentVector3D(value));
}
void CArgumentArray::AddBytes(const uint8_t* data, size_t length)
{
    Append(new CArgumentBytes(data, length));
}

void CArgumentArray::AddObject(CBaseObject* object)
{
    CArgument* argument = object ? object->CreateArgument() : nullptr;
    Append(argument ? argument : new CArgument(ARGUMENT_NIL));
}

void CArgumentArray::Add(const CArgument* argument)
{
    CArgument* clone = argument ? argument->Clone() : nullptr;
    Append(clone ? clone : new CArgument(ARGUMENT_UNDEFINED));
}

CArgument* CArgumentArray::GetAt(size_t index) const
{
    if (!ZASSERT(index < m_Arguments.size()))
        return nullptr;
    return m_Arguments[index];
}

void CArgumentArray::Move(CArgumentArray* destination)
{
    if (!destination || destination == this)
        return;
    ZASSERT(destination->GetCount() == 0);
    destination->m_Arguments.reserve(destination->m_Arguments.size() + m_Arguments.size());
    for (CArgument* argument : m_Arguments)
        destination->m_Arguments.push_back(argument);
    m_Arguments.clear();
}

void CArgumentArray::Resize(size_t count)
{
    while (m_Arguments.size() > count)
    {
        m_Arguments[m_Arguments.size() - 1]->Release();
        m_Arguments.pop_back();
    }
    m_Arguments.reserve(count);
    while (m_Arguments.size() < count)
        AddNull();
}

bool CArgumentArray::Read(Stream* stream)
{
    CReadDepth depth;
    CBinaryReader reader(stream);
    Clear();
    if (depth.IsExceeded())
        return false;

    uint8_t count = 0;
    if (!reader.ReadUInt8(count))
        count = 0;
    m_Arguments.reserve(count);
    for (unsigned index = 0; index < count; ++index)
    {
        uint8_t type;
        if (!reader.ReadUInt8(type))
            return false;
        CArgument* argument = CreateContained(type, GetNetObjectMgr());
        if (!argument)
        {
            GLogMessage(LOG_WARNING, "CArgument::Create(%s) - Failed. (Argument %u of %u)",
                        GetArgumentTypeEnumerator(type), index + 1, static_cast<unsigned>(count));
            return false;
        }
        argument->SetNetObjectMgr(GetNetObjectMgr());
        if (!argument->Read(stream))
        {
            argument->Release();
            return false;
        }
        m_Arguments.push_back(argument);
    }
    return true;
}

bool CArgumentArray::GetSize(size_t& size) const
{
    if (m_Arguments.size() > MAX_COUNT)
        return false;
    size_t total = 1;
    for (const CArgument* argument : m_Arguments)
    {
        size_t element;
        if (!argument->GetSize(element))
            return false;
        total += 1 + element;
    }
    size = total;
    return true;
}

bool CArgumentArray::Write(Stream* stream) const
{
    if (m_Arguments.size() > MAX_COUNT)
        return false;
    Strong<Stream> hold = Strong<Stream>::Retain(stream);
    CBinaryWriter writer(stream);
    if (!writer.WriteUInt8(static_cast<uint8_t>(m_Arguments.size())))
        return false;
    for (const CArgument* argument : m_Arguments)
    {
        if (!writer.WriteUInt8(argument->GetType()) || !argument->Write(stream))
            return false;
    }
    return true;
}

CArgumentArray* CArgumentArray::Clone() const
{
    CArgumentArray* clone = new CArgumentArray(m_Arguments.size());
    clone->SetNetObjectMgr(GetNetObjectMgr());
    for (const CArgument* argument : m_Arguments)
    {
        CArgument* element = argument->Clone();
        if (!element)
        {
            clone->Release();
            return nullptr;
        }
        clone->m_Arguments.push_back(element);
    }
    return clone;
}
} // namespace Zenthic3D
