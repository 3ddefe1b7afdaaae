// Ordered list of owned argument values: call parameters, bound arguments, network event payloads.
// On the wire: a one-byte count, then each element as its tag and payload.
#pragma once

#include <Engine/CArgument.h>

#include <Engine/InlineVector.h>

namespace Zenthic3D
{
class CArgumentArray : public CArgument
{
public:
    // The wire form counts elements in one byte.
    static constexpr size_t MAX_COUNT = 255;

    explicit CArgumentArray(size_t capacityHint = 0);
    // Takes the elements over; the source is left empty.
    CArgumentArray(CArgumentArray&& other) noexcept;
    ~CArgumentArray() override;

    // Releases every element.
    void Clear();

    void AddNull();
    void AddBoolean(bool value);
    void AddString(const char* text, size_t length);
    void AddString(const char* text);
    void AddNumber(int32_t value);
    void AddNumber(int64_t value);
    void AddNumber(float value);
    void AddNumber(double value);
    void AddVector2D(const CVector2D& value);
    void AddVector3D(const CVector3D& value);
    void AddBytes(const uint8_t* data, size_t length);
    // The object's own argument (CreateArgument); NIL for no object.
    void AddObject(CBaseObject* object);
    // A clone of the value; UNDEFINED when it cannot be cloned.
    void Add(const CArgument* argument);
    // Takes over the caller's reference; null is ignored.
    void Append(CArgument* argument);

    size_t GetCount() const { return m_Arguments.size(); }
    // Borrowed; null (with an assertion) beyond the count.
    CArgument* GetAt(size_t index) const;
    CArgument* operator[](size_t index) const { return GetAt(index); }

    // Hands every element over to `destination`, which must be empty; no count changes.
    void Move(CArgumentArray* destination);
    // Releases the elements past `count`, or appends NILs up to it.
    void Resize(size_t count);

    bool Read(Stream* stream) override;
    bool GetSize(size_t& size) const override;
    // Refuses, writing nothing, a list the one-byte count cannot describe.
    bool Write(Stream* stream) const override;
    // Deep copy keeping the net object manager; null when an element cannot be cloned.
    CArgumentArray* Clone() const override;

private:
    // Calls rarely pass more than a handful of values.
    InlineVector<CArgument*, 4> m_Arguments;
};

// The values a call returns.
class CReturnValue : public CArgumentArray
{
public:
    using CArgumentArray::CArgumentArray;
};
} // namespace Zenthic3D
