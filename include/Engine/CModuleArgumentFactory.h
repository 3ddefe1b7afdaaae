// Makes script values for a native module (IArgumentFactory). Each CreateInstance gives a new one.
#pragma once

#include <Engine/CModuleWrapper.h>

namespace Zenthic3D
{
class CArgument;

class CModuleArgumentFactory final : public CModuleWrapper, public VornModule::IArgumentFactory
{
public:
    CModuleArgumentFactory() = default;

    void Detach() override {}

    VornModule::tResult GetInterface(const VornModule::tUUID& id, void** out) override;
    MODULE_WRAPPER_REFCOUNT

    VornModule::tResult CreateNull(VornModule::IArgument** out) override;
    VornModule::tResult CreateBoolean(VornModule::IArgument** out, bool value) override;
    VornModule::tResult CreateString(VornModule::IArgument** out, const char* text, size_t length) override;
    VornModule::tResult CreateStringZ(VornModule::IArgument** out, const char* text) override;
    VornModule::tResult CreateObject(VornModule::IArgument** out, VornModule::IBaseObject* object) override;
    VornModule::tResult CreateVector2D(VornModule::IArgument** out, float x, float y) override;
    VornModule::tResult CreateVector3D(VornModule::IArgument** out, float x, float y, float z) override;
    VornModule::tResult CreateVector4D(VornModule::IArgument** out, float x, float y, float z,
                                       float w) override;
    VornModule::tResult CreateMatrix4x4(VornModule::IArgument** out, const float* values) override;
    VornModule::tResult CreateInt32(VornModule::IArgument** out, int32_t value) override;
    VornModule::tResult CreateUInt32(VornModule::IArgument** out, uint32_t value) override;
    VornModule::tResult CreateInt64(VornModule::IArgument** out, int64_t value) override;
    VornModule::tResult CreateUInt64(VornModule::IArgument** out, uint64_t value) override;
    VornModule::tResult CreateSingle(VornModule::IArgument** out, float value) override;
    VornModule::tResult CreateDouble(VornModule::IArgument** out, double value) override;
    VornModule::tResult CreateArray(VornModule::IArgument** out) override;
    VornModule::tResult CreateDictionary(VornModule::IArgument** out) override;
    VornModule::tResult CreateUndefined(VornModule::IArgument** out) override;
    VornModule::tResult CreateFunction(VornModule::IArgument** out, VornModule::IScripting* scripting,
                                       VornModule::tNativeCallback callback, void* user) override;

    // The value standing for an unsigned number: a 32-bit integer when it fits, else a 64-bit one.
    static CArgument* NewUnsigned(uint32_t value);

private:
    ~CModuleArgumentFactory() override = default;
};
} // namespace Zenthic3D
