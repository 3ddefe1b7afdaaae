// What a native module sees of a call frame (INativeState), made for one call into the module. When
// the call returns the wrapper is detached: one a module kept answers without touching the frame.
#pragma once

#include <Engine/CModuleWrapper.h>
#include <Engine/ScriptFunction.h>

namespace Zenthic3D
{
class CNativeState;

class CModuleNativeState final : public CModuleWrapper, public VornModule::INativeState
{
public:
    // Runs a module's callback on the frame. The callback's result decides: true is success (a failed
    // Check the module recovered from is forgotten), false a script error with the text set last.
    // What the module was lent during the call is freed afterwards.
    static bool Call(ModuleCallback callback, CNativeState* state, int argumentCount, void* userData);

    void Detach() override { m_pState = nullptr; }

    VornModule::tResult GetInterface(const VornModule::tUUID& id, void** out) override;
    MODULE_WRAPPER_REFCOUNT

    VornModule::tResult SetError(const char* format, ...) override;
    VornModule::tResult GetArgument(int32_t index, VornModule::IArgument** out) override;
    VornModule::tResult CheckBoolean(int32_t index, bool* out) override;
    VornModule::tResult CheckInt32(int32_t index, int32_t* out) override;
    VornModule::tResult CheckUInt32(int32_t index, uint32_t* out) override;
    VornModule::tResult CheckInt64(int32_t index, int64_t* out) override;
    VornModule::tResult CheckUInt64(int32_t index, uint64_t* out) override;
    VornModule::tResult CheckSingle(int32_t index, float* out) override;
    VornModule::tResult CheckDouble(int32_t index, double* out) override;
    const char* CheckString(int32_t index, size_t* length) override;
    VornModule::tResult CheckVector2D(int32_t index, float* x, float* y) override;
    VornModule::tResult CheckVector3D(int32_t index, float* x, float* y, float* z) override;
    VornModule::tResult CheckVector4D(int32_t index, float* x, float* y, float* z, float* w) override;
    VornModule::tResult CheckMatrix4x4(int32_t index, float* values) override;
    VornModule::tResult CheckClass(VornModule::IReflectedClass* reflectedClass, int32_t index, bool allowNull,
                                   VornModule::IBaseObject** out) override;
    VornModule::tResult CheckObject(int32_t index, VornModule::IBaseObject** out) override;
    VornModule::tResult CheckFunction(int32_t index, VornModule::IFunction** out) override;
    VornModule::tResult CheckStream(int32_t index, VornModule::IStream** out) override;
    VornModule::tResult CheckThis(VornModule::IBaseObject** out,
                                  VornModule::IReflectedClass* reflectedClass) override;
    VornModule::tResult GetThis(VornModule::IBaseObject** out,
                                VornModule::IReflectedClass* reflectedClass) override;
    VornModule::tResult Return(VornModule::IArgument* value) override;
    VornModule::tResult ReturnNull() override;
    VornModule::tResult ReturnUndefined() override;
    VornModule::tResult ReturnBoolean(bool value) override;
    VornModule::tResult ReturnString(const char* text, size_t length) override;
    VornModule::tResult ReturnStringZ(const char* text) override;
    VornModule::tResult ReturnInt32(int32_t value) override;
    VornModule::tResult ReturnUInt32(uint32_t value) override;
    VornModule::tResult ReturnInt64(int64_t value) override;
    VornModule::tResult ReturnUInt64(uint64_t value) override;
    VornModule::tResult ReturnSingle(float value) override;
    VornModule::tResult ReturnDouble(double value) override;
    VornModule::tResult ReturnVector2D(float x, float y) override;
    VornModule::tResult ReturnVector3D(float x, float y, float z) override;
    VornModule::tResult ReturnVector4D(float x, float y, float z, float w) override;
    VornModule::tResult ReturnMatrix4x4(const float* values) override;
    VornModule::tResult ReturnObject(VornModule::IBaseObject* object) override;
    VornModule::tResult ReturnStream(VornModule::IStream* stream) override;

private:
    explicit CModuleNativeState(CNativeState* state) : m_pState(state) {}
    ~CModuleNativeState() override = default;

    template <class T> VornModule::tResult CheckNumber(int32_t index, T* out);
    // RESULT_OK when a value may be returned now.
    VornModule::tResult CanReturn() const;

    CNativeState* m_pState;
};
} // namespace Zenthic3D
