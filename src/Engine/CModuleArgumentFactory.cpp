#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentFunction.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentString.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CBaseObject.h>
#include <Engine/CInlineFunction.h>
#include <Engine/CModuleArgument.h>
#include <Engine/CModuleArgumentFactory.h>
#include <Engine/CModuleObject.h>
#include <Engine/CModuleScripting.h>

#include <climits>

namespace Zenthic3D
{
using namespace VornModule;

namespace
{
// Hands a new value (count 1) to the module.
tResult Yield(IArgument** out, CArgument* argument)
{
    if (!out)
    {
        if (argument)
            argument->Release();
        return RESULT_NULL_POINTER;
    }
    *out = argument ? CModuleArgument::Adopt(argument) : nullptr;
    return argument ? RESULT_OK : RESULT_WRONG_TYPE;
}
} // namespace

tResult CModuleArgumentFactory::GetInterface(const tUUID& id, void** out)
{
    const tAnswer answers[] = {{&IID_IArgumentFactory, static_cast<IArgumentFactory*>(this)}};
    return Answer(id, out, answers, 1);
}

CArgument* CModuleArgumentFactory::NewUnsigned(uint32_t value)
{
    if (value <= INT32_MAX)
        return new CArgumentInteger(static_cast<int32_t>(value));
    return new CArgumentLongInteger(value);
}

tResult CModuleArgumentFactory::CreateNull(IArgument** out)
{
    return Yield(out, out ? new CArgument(ARGUMENT_NIL) : nullptr);
}

tResult CModuleArgumentFactory::CreateBoolean(IArgument** out, bool value)
{
    return Yield(out, out ? new CArgumentBoolean(value) : nullptr);
}

tResult CModuleArgumentFactory::CreateString(IArgument** out, const char* text, size_t length)
{
    if (!out || !text)
        return RESULT_NULL_POINTER;
    return Yield(out, new CArgumentString(text, length));
}

tResult CModuleArgumentFactory::CreateStringZ(IArgument** out, const char* text)
{
    if (!out || !text)
        return RESULT_NULL_POINTER;
    return Yield(out, new CArgumentString(text));
}

tResult CModuleArgumentFactory::CreateObject(IArgument** out, IBaseObject* object)
{
    if (!out || !object)
        return RESULT_NULL_POINTER;
    CBaseObject* engineObject = CModuleObject::ToObject(object);
    return Yield(out, engineObject ? engineObject->CreateArgument() : nullptr);
}

tResult CModuleArgumentFactory::CreateVector2D(IArgument** out, float x, float y)
{
    return Yield(out, out ? new CArgumentVector2D(CVector2D(x, y)) : nullptr);
}

tResult CModuleArgumentFactory::CreateVector3D(IArgument** out, float x, float y, float z)
{
    return Yield(out, out ? new CArgumentVector3D(CVector3D(x, y, z)) : nullptr);
}

tResult CModuleArgumentFactory::CreateVector4D(IArgument** out, float, float, float, float)
{
    // Script values have no four-component vector.
    return Yield(out, nullptr);
}

tResult CModuleArgumentFactory::CreateMatrix4x4(IArgument** out, const float* values)
{
    if (!out || !values)
        return RESULT_NULL_POINTER;
    return Yield(out, new CArgumentMatrix4x4(CMatrix4x4(values)));
}

tResult CModuleArgumentFactory::CreateInt32(IArgument** out, int32_t value)
{
    return Yield(out, out ? new CArgumentInteger(value) : nullptr);
}

tResult CModuleArgumentFactory::CreateUInt32(IArgument** out, uint32_t value)
{
    return Yield(out, out ? NewUnsigned(value) : nullptr);
}

tResult CModuleArgumentFactory::CreateInt64(IArgument** out, int64_t value)
{
    return Yield(out, out ? new CArgumentLongInteger(value) : nullptr);
}

tResult CModuleArgumentFactory::CreateUInt64(IArgument** out, uint64_t value)
{
    return Yield(out, out ? new CArgumentLongInteger(static_cast<int64_t>(value)) : nullptr);
}

tResult CModuleArgumentFactory::CreateSingle(IArgument** out, float value)
{
    return Yield(out, out ? new CArgumentFloat(value) : nullptr);
}

tResult CModuleArgumentFactory::CreateDouble(IArgument** out, double value)
{
    return Yield(out, out ? new CArgumentDouble(value) : nullptr);
}

tResult CModuleArgumentFactory::CreateArray(IArgument** out)
{
    return Yield(out, out ? new CArgumentArray() : nullptr);
}

tResult CModuleArgumentFactory::CreateDictionary(IArgument** out)
{
    return Yield(out, out ? new CArgumentMap() : nullptr);
}

tResult CModuleArgumentFactory::CreateUndefined(IArgument** out)
{
    return Yield(out, out ? new CArgument(ARGUMENT_UNDEFINED) : nullptr);
}

tResult CModuleArgumentFactory::CreateFunction(IArgument** out, IScripting* scripting,
                                               tNativeCallback callback, void* user)
{
    if (!out || !scripting || !callback)
        return RESULT_NULL_POINTER;
    CModuleScripting* scriptingWrapper = From<CModuleScripting>(scripting);
    if (!scriptingWrapper || !scriptingWrapper->GetScripting())
        return Yield(out, nullptr);
    auto* function = new CInlineFunction(scriptingWrapper, callback, user);
    auto* value = new CArgumentFunction(function);
    function->Release();
    return Yield(out, value);
}
} // namespace Zenthic3D
