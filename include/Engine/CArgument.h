// Script-agnostic value: a one-byte type tag and a payload. Counted; the creator owns the first
// reference. Values of the tags without a payload (NIL, UNDEFINED) are plain CArguments.
#pragma once

#include <Engine/CModuleLink.h>
#include <Engine/CRefCounted.h>

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class Stream;
class CBaseObject;
class CFunction;
class CNetObjectMgr;
class CVector2D;
class CVector3D;
class CMatrix4x4;
class ReflectedClass;

enum eArgumentType : uint8_t
{
    ARGUMENT_NIL = 0,
    ARGUMENT_BOOLEAN = 1,
    ARGUMENT_STRING = 2,
    ARGUMENT_TABLE = 3,
    ARGUMENT_INTEGER = 4,
    ARGUMENT_FLOAT = 5,
    ARGUMENT_NETOBJECT = 6,
    ARGUMENT_OBJECT = 7,
    ARGUMENT_VECTOR2D = 8,
    ARGUMENT_VECTOR3D = 9,
    ARGUMENT_VECTOR4D = 10,
    ARGUMENT_MATRIX4X4 = 11,
    ARGUMENT_UNDEFINED = 12,
    ARGUMENT_LUAREF = 13,
    ARGUMENT_JSVALUE = 14,
    ARGUMENT_LONGINTEGER = 15,
    ARGUMENT_DOUBLE = 16,
    ARGUMENT_ARRAY = 17,
    ARGUMENT_MAP = 18,
    ARGUMENT_FUNCTION = 19,
    ARGUMENT_SQREF = 20,
    ARGUMENT_BYTES = 21,
};

constexpr size_t ARGUMENT_TYPE_COUNT = 22;

// Enumerator names, used in log messages.
extern const char* const g_rgpszArgumentTypes[ARGUMENT_TYPE_COUNT];
// Script-facing type names.
extern const char* const g_rgpszArgumentTypeNames[ARGUMENT_TYPE_COUNT];
// Table lookups that name any tag beyond the tables "unknown".
const char* GetArgumentTypeEnumerator(uint8_t type);
const char* GetArgumentTypeName(uint8_t type);

class CArgument : public CRefCounted
{
public:
    // Tags with a payload class must be made through that class (or Create); this one is for the
    // payload-less tags.
    explicit CArgument(uint8_t type = ARGUMENT_NIL) : m_Type(type) {}

    // Values are made and dropped on every call: they come from per-thread free lists.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);

    // An empty value of the tag, to be filled by Read; null for tags without a class here.
    static CArgument* Create(uint8_t type);
    // Create for container readers: a NETOBJECT tag is made by the replication layer's factory, and
    // only when the container carries a net object manager.
    static CArgument* CreateContained(uint8_t type, CNetObjectMgr* netObjectMgr);
    using NetObjectFactory = CArgument* (*)(CNetObjectMgr* netObjectMgr);
    static void SetNetObjectFactory(NetObjectFactory factory);

    uint8_t GetType() const { return m_Type; }
    CNetObjectMgr* GetNetObjectMgr() const { return m_pNetObjectMgr; }
    void SetNetObjectMgr(CNetObjectMgr* netObjectMgr) { m_pNetObjectMgr = netObjectMgr; }
    // The wrapper native modules see while one exists.
    CModuleLink& GetModuleLink() { return m_ModuleLink; }

    // Payload I/O; the tag itself is written by the container.
    virtual bool Read(Stream* stream);
    virtual bool GetSize(size_t& size) const;
    virtual bool Write(Stream* stream) const;
    // A new value (count 1) with the same payload and manager; null when the value cannot be copied.
    virtual CArgument* Clone() const;

    bool IsNull() const { return m_Type == ARGUMENT_NIL || m_Type == ARGUMENT_UNDEFINED; }
    bool IsBoolean() const { return m_Type == ARGUMENT_BOOLEAN; }
    bool IsString() const { return m_Type == ARGUMENT_STRING; }
    bool IsNumber() const
    {
        return m_Type == ARGUMENT_INTEGER || m_Type == ARGUMENT_FLOAT || m_Type == ARGUMENT_LONGINTEGER ||
               m_Type == ARGUMENT_DOUBLE;
    }
    bool IsObject() const { return m_Type == ARGUMENT_NETOBJECT || m_Type == ARGUMENT_OBJECT; }
    bool IsVector2D() const { return m_Type == ARGUMENT_VECTOR2D; }
    bool IsVector3D() const { return m_Type == ARGUMENT_VECTOR3D; }
    bool IsVector4D() const { return m_Type == ARGUMENT_VECTOR4D; }
    bool IsMatrix4x4() const { return m_Type == ARGUMENT_MATRIX4X4; }
    bool IsArray() const { return m_Type == ARGUMENT_ARRAY; }
    bool IsDictionary() const { return m_Type == ARGUMENT_MAP; }
    bool IsFunction() const { return m_Type == ARGUMENT_FUNCTION; }

    // Accessors assert their predicate and leave the output untouched (or return false/null) on the
    // wrong kind of value.
    bool ToBoolean() const;
    const char* ToString(size_t* length = nullptr) const;
    // Any numeric tag, converted: floating values truncate toward zero, integers keep their low bits.
    bool ToNumber(int32_t& value) const;
    bool ToNumber(uint32_t& value) const;
    bool ToNumber(int64_t& value) const;
    bool ToNumber(uint64_t& value) const;
    bool ToNumber(float& value) const;
    bool ToNumber(double& value) const;
    bool ToVector2D(CVector2D& value) const;
    bool ToVector3D(CVector3D& value) const;
    bool ToMatrix4x4(CMatrix4x4& value) const;
    CBaseObject* ToObject() const;
    // The object when its class is the given class or derives from it; otherwise null.
    CBaseObject* ToObject(const ReflectedClass* reflectedClass) const;
    CFunction* ToFunction() const;

protected:
    // Counts nested container reads on this thread so that hostile input cannot exhaust the stack.
    class CReadDepth
    {
    public:
        static constexpr int MAX_DEPTH = 128;
        CReadDepth();
        ~CReadDepth();
        CReadDepth(const CReadDepth&) = delete;
        CReadDepth& operator=(const CReadDepth&) = delete;
        bool IsExceeded() const;
    };

private:
    template <class T> bool ConvertNumber(T& value) const;

    CModuleLink m_ModuleLink;
    CNetObjectMgr* m_pNetObjectMgr = nullptr;
    uint8_t m_Type;
};
} // namespace Zenthic3D
