#include <Engine/CArgumentValue.h>
#include <Engine/CFunction.h>
#include <Engine/CNativeState.h>
#include <Engine/CObjectValue.h>
#include <Engine/CScripting.h>
#include <Engine/LastError.h>
#include <Engine/Reflection.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zenthic3D
{
namespace Reflection
{
namespace
{
constexpr int MAX_POLYGON_POINTS = 128;

// Hands a nested call's failure on as this frame's error.
bool Propagate(CNativeState* state)
{
    return state->Error("%s", GetLastError());
}

// Argument `index` must be an object value; its reflected class is returned through `objectClass`.
bool CheckObject(CNativeState* state, int index, CBaseObject** object)
{
    const CArgument* argument = state->GetArgument(index);
    if (!argument || !argument->IsObject() || !argument->ToObject())
        return state->Error("Expected %s for argument %d", "Object", index + 1);
    *object = argument->ToObject();
    return true;
}

// Runs the object's class entry (clone, move, toString) with the object as receiver; false with the
// error of a missing class or entry, or the entry's own.
bool CallClassEntry(CNativeState* state, CBaseObject* object, ReflectedClass::Entry ReflectedClass::*which,
                    const char* missingText, const CArgumentArray& arguments, CReturnValue& result)
{
    ReflectedClass* objectClass = object->GetReflectedClass();
    if (!objectClass)
        return state->Error("Class not part of reflection");
    const ReflectedClass::Entry& entry = objectClass->*which;
    if (entry.m_Function.IsEmpty())
        return state->Error("%s", missingText);
    CNativeState call(state->m_pScripting, state->m_pResource, &arguments, object);
    if (!entry.m_Function.Call(&call, static_cast<int>(arguments.GetCount()), entry.m_pUserData))
        return Propagate(state);
    call.m_RVal.Move(&result);
    return true;
}

bool Clone(CNativeState* state, int, void*)
{
    CBaseObject* object = nullptr;
    CReturnValue result;
    if (!CheckObject(state, 0, &object) ||
        !CallClassEntry(state, object, &ReflectedClass::m_Clone, "Class is not cloneable", CArgumentArray(),
                        result))
        return false;
    if (result.GetCount() == 0)
        return state->Error("Clone didn't return anything");
    state->m_RVal.Add(result.GetAt(0));
    return true;
}

bool Move(CNativeState* state, int, void*)
{
    CBaseObject* object = nullptr;
    CBaseObject* target = nullptr;
    if (!CheckObject(state, 0, &object) || !CheckObject(state, 1, &target))
        return false;
    if (object == target)
        return state->Error("Cannot move to same place");
    CArgumentArray arguments;
    arguments.AddObject(target);
    CReturnValue result;
    if (!CallClassEntry(state, object, &ReflectedClass::m_Move, "Class is not movable", arguments, result))
        return false;
    state->m_RVal.AddBoolean(true);
    return true;
}

bool ToString(CNativeState* state, int, void*)
{
    CBaseObject* object = nullptr;
    CReturnValue result;
    if (!CheckObject(state, 0, &object) ||
        !CallClassEntry(state, object, &ReflectedClass::m_ToString, "Class doesn't implement ToString",
                        CArgumentArray(), result))
        return false;
    if (result.GetCount() == 0)
        return state->Error("ToString didn't return anything");
    if (!result.GetAt(0)->IsString())
        return state->Error("ToString didn't return a string");
    state->m_RVal.AddString(result.GetAt(0)->ToString());
    return true;
}

bool CreateFunction(CNativeState* state, int, void*)
{
    CFunction* function;
    if (!state->CheckFunction(0, function))
        return false;
    // An empty function value has nothing to wrap; the call fails without a text of its own.
    if (!function)
        return state->Error("%s", "");
    function->SetReflectedClass(state->m_pScripting->m_pFunctionClass);
    state->m_RVal.AddObject(function);
    return true;
}

bool Call(CNativeState* state, int argumentCount, void*)
{
    CFunction* function;
    if (!state->CheckClass(state->m_pScripting->m_pFunctionClass, 0, false, function))
        return false;
    CArgumentArray arguments(static_cast<size_t>(std::max(argumentCount - 1, 0)));
    for (int i = 1; i < argumentCount; ++i)
        arguments.Add(state->GetArgument(i));
    // The function's own binding reports a script error inside it.
    CReturnValue result;
    if (function->Call(arguments, &result) && result.GetCount() > 0)
        state->m_RVal.Add(result.GetAt(0));
    return true;
}

bool ToColour(CNativeState* state, int argumentCount, void*)
{
    uint8_t red, green, blue, alpha = 255;
    if (!state->CheckNumber(0, red) || !state->CheckNumber(1, green) || !state->CheckNumber(2, blue))
        return false;
    if (argumentCount > 3 && !state->CheckNumber(3, alpha))
        return false;
    uint32_t colour = static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(red) << 16 |
                      static_cast<uint32_t>(green) << 8 | blue;
    state->m_RVal.AddNumber(static_cast<int32_t>(colour));
    return true;
}

bool CollectAllGarbage(CNativeState* state, int, void*)
{
    state->m_pScripting->CollectGarbage();
    return true;
}

// Counts the edges a ray from the point crosses; odd means inside.
bool InPoly(CNativeState* state, int argumentCount, void*)
{
    CVector2D point;
    if (!state->CheckVector2D(0, point))
        return false;
    int vertexCount = argumentCount - 1;
    if (vertexCount > MAX_POLYGON_POINTS)
        return state->Error("Too many points");
    CVector2D vertices[MAX_POLYGON_POINTS];
    for (int i = 0; i < vertexCount; ++i)
    {
        if (!state->CheckVector2D(i + 1, vertices[i]))
            return false;
    }
    int crossings = 0;
    for (int j = 0; j < vertexCount; ++j)
    {
        const CVector2D& from = vertices[j];
        const CVector2D& to = vertices[(j + 1) % vertexCount];
        float d = from.x, e = to.x, f = from.y, g = to.y;
        if (point.x <= std::min(d, e) || point.x > std::max(d, e) || !(point.y < f || point.y <= g))
            continue;
        float slope = std::fabs(e - d) < 1e-6f ? 4294967296.0f : (g - f) / (e - d);
        if (point.y <= f + slope * (point.x - d))
            ++crossings;
    }
    state->m_RVal.AddBoolean(crossings % 2 == 1);
    return true;
}
} // namespace

CBaseObject* Construct(CScripting* scripting, ReflectedClass* reflectedClass)
{
    if (reflectedClass->m_Constructor.m_Function.IsEmpty())
    {
        SetError("Class is not constructable");
        return nullptr;
    }
    CArgumentArray arguments;
    CNativeState state(scripting, nullptr, &arguments);
    if (!reflectedClass->m_Constructor.m_Function.Call(&state, 0, reflectedClass->m_Constructor.m_pUserData))
        return nullptr;
    const CArgument* result = state.m_RVal.GetCount() > 0 ? state.m_RVal.GetAt(0) : nullptr;
    if (!result || result->IsNull())
    {
        SetError("Constructor didn't return anything");
        return nullptr;
    }
    if (!result->IsObject())
    {
        SetError("Constructor didn't return object");
        return nullptr;
    }
    CBaseObject* object = result->ToObject();
    if (!object)
    {
        SetError("Constructor returned null");
        return nullptr;
    }
    object->AddRef();
    return object;
}

CArgument* ToArgument(CBaseObject* object, CScripting* scripting)
{
    if (!object)
        return new CArgument(ARGUMENT_NIL);
    const ReflectedNamespace& global = scripting->m_Global;
    ReflectedClass* objectClass = object->GetReflectedClass();
    if (objectClass && global.m_pMatrix4x4Class && objectClass->IsA(global.m_pMatrix4x4Class))
        return new CArgumentMatrix4x4(static_cast<CObjectValue<CMatrix4x4>*>(object)->m_Value);
    if (objectClass && global.m_pVec3Class && objectClass->IsA(global.m_pVec3Class))
        return new CArgumentVector3D(static_cast<CObjectValue<CVector3D>*>(object)->m_Value);
    if (objectClass && global.m_pVec2Class && objectClass->IsA(global.m_pVec2Class))
        return new CArgumentVector2D(static_cast<CObjectValue<CVector2D>*>(object)->m_Value);
    return object->CreateArgument();
}

bool FunctionCallback(CNativeState* state, int argumentCount, void* userData)
{
    CArgumentArray arguments(static_cast<size_t>(argumentCount));
    for (int i = 0; i < argumentCount; ++i)
        arguments.Add(state->GetArgument(i));
    CReturnValue result;
    if (static_cast<CFunction*>(userData)->Call(arguments, &result) && result.GetCount() > 0)
        state->m_RVal.Add(result.GetAt(0));
    return true;
}

void RegisterFunctions(CScripting* scripting)
{
    ReflectedNamespace* reflection = scripting->m_pReflection;
    reflection->RegisterFunction("clone", "x", Clone);
    reflection->RegisterFunction("move", "xx", Move);
    reflection->RegisterFunction("tostring", "x", ToString);
    reflection->RegisterFunction("createFunction", "c", CreateFunction);
    reflection->RegisterFunction("call", "x", Call);
    ReflectedNamespace& global = scripting->m_Global;
    global.RegisterFunction("toColour", "iii|i", ToColour);
    global.RegisterFunction("collectAllGarbage", "", CollectAllGarbage);
    global.RegisterFunction("inPoly", "z*", InPoly);
}
} // namespace Reflection
} // namespace Zenthic3D
