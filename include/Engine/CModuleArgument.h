// What a native module sees of a script value: IArgument, also IArray for an array, IDictionary for a
// map, and for a function value the function's own IFunction. Cached in the value's module link;
// holds one reference to the value.
#pragma once

#include <Engine/CModuleWrapper.h>

namespace Zenthic3D
{
class CArgument;
class CArgumentArray;
class CArgumentMap;

class CModuleArgument final : public CModuleWrapper,
                              public VornModule::IArgument,
                              public VornModule::IArray,
                              public VornModule::IDictionary
{
public:
    // Arrays and dictionaries a module resizes stay below this many elements.
    static constexpr int32_t MAX_RESIZE = 1 << 24;

    // The value's wrapper with one more reference, made on first request; null for no value.
    static CModuleArgument* Get(CArgument* argument);
    // The wrapper of a new value, taking over the creator's reference.
    static CModuleArgument* Adopt(CArgument* argument);
    // The value behind an interface the engine handed out; null for anything else or once it is gone.
    static CArgument* ToArgument(VornModule::IUnknown* unknown);
    static CArgumentArray* ToArray(VornModule::IUnknown* unknown);
    // Appends every element of `source` to `destination` and empties `source`; no count changes.
    static void MoveElements(CArgumentArray* source, CArgumentArray* destination);

    void Detach() override { m_pArgument = nullptr; }

    VornModule::tResult GetInterface(const VornModule::tUUID& id, void** out) override;
    MODULE_WRAPPER_REFCOUNT

    // IArgument
    VornModule::tResult Clone(VornModule::IArgument** out) override;
    uint8_t GetType() override;
    const char* GetTypeName() override;
    bool IsNull() override;
    bool IsBoolean() override;
    bool IsString() override;
    bool IsObject() override;
    bool IsVector2D() override;
    bool IsVector3D() override;
    bool IsVector4D() override;
    bool IsMatrix4x4() override;
    bool IsNumber() override;
    bool IsArray() override;
    bool IsDictionary() override;
    bool IsFunction() override;
    VornModule::tResult ToBoolean(bool* out) override;
    VornModule::tResult ToString(const char** text, size_t* length) override;
    VornModule::tResult ToObject(VornModule::IBaseObject** out,
                                 VornModule::IReflectedClass* expected) override;
    VornModule::tResult ToVector2D(float* x, float* y) override;
    VornModule::tResult ToVector3D(float* x, float* y, float* z) override;
    VornModule::tResult ToVector4D(float* x, float* y, float* z, float* w) override;
    VornModule::tResult ToMatrix4x4(float* values) override;
    VornModule::tResult ToInt32(int32_t* out) override;
    VornModule::tResult ToUInt32(uint32_t* out) override;
    VornModule::tResult ToInt64(int64_t* out) override;
    VornModule::tResult ToUInt64(uint64_t* out) override;
    VornModule::tResult ToSingle(float* out) override;
    VornModule::tResult ToDouble(double* out) override;
    VornModule::tResult ToFunction(VornModule::IFunction** out) override;
    VornModule::tResult ToStream(VornModule::IStream** out) override;

    // IArray and IDictionary (Clear and Resize serve both)
    int32_t GetCount() override;
    VornModule::tResult GetAt(int32_t index, VornModule::IArgument** out) override;
    VornModule::tResult Clear() override;
    VornModule::tResult Resize(int32_t count) override;
    VornModule::tResult Insert(VornModule::IArgument* value) override;
    VornModule::tResult Move(VornModule::IArray* other) override;
    VornModule::tResult Remove(const char* key) override;
    VornModule::tResult Get(const char* key, VornModule::IArgument** out) override;
    VornModule::tResult Set(const char* key, VornModule::IArgument* value) override;

private:
    explicit CModuleArgument(CArgument* argument) : m_pArgument(argument) {}
    ~CModuleArgument() override;

    template <class T> VornModule::tResult ToNumber(T* out);
    CArgumentArray* AsArray() const;
    CArgumentMap* AsMap() const;

    CArgument* m_pArgument;
};
} // namespace Zenthic3D
