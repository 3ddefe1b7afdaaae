/*
 * Registers the Matrix4x4 script class over CObjectValue<CMatrix4x4>. Each callback resolves its
 * receiver with GetMatrix, checks its arguments, then either changes the wrapped matrix in place
 * or returns a value. Products are built in a local matrix and assigned only at the end, so a bad
 * argument leaves the receiver as it was. Single elements are reachable by flat index through
 * getElement and setElement, and through sixteen properties m11 to m44 that carry their flat index
 * as user data.
 */
#include <Scripting/MatrixClass.h>

#include <Engine/CNativeState.h>
#include <Engine/CObjectValue.h>
#include <Engine/CScripting.h>
#include <Engine/Mathematics/CMatrix4x4.h>

#include <cstdint>
#include <cstdio>

namespace Zenthic3D
{
namespace
{
using CScriptMatrix = CObjectValue<CMatrix4x4>;

// Elements in a matrix, the valid range for flat indices being 0 to 15.
constexpr int32_t ELEMENT_COUNT = 16;
// Rows in a matrix, which also splits a flat index into the two digits of a property name.
constexpr int32_t ROW_COUNT = 4;

bool GetMatrix(CNativeState* state, CScriptMatrix*& matrix)
{
    // The class comes from the global namespace, since these callbacks are registered without user
    // data.
    return state->GetThis(state->m_pScripting->m_Global.m_pMatrix4x4Class, matrix);
}

// Argument `argument` as an index below `limit`.
bool CheckIndex(CNativeState* state, int argument, int32_t limit, int32_t& index)
{
    if (!state->CheckNumber(argument, index))
        return false;
    // Negative and too-large values are rejected alike; getElement(16) fails, 15 being the last
    // valid flat index.
    if (index < 0 || index >= limit)
        return state->Error("invalid index");
    return true;
}

bool Construct(CNativeState* state, int, void*)
{
    // Built against the global Matrix4x4 class, as the constructor is registered without user
    // data.
    auto* matrix = new CScriptMatrix(state->m_pScripting->m_Global.m_pMatrix4x4Class);
    state->m_RVal.AddObject(matrix);
    matrix->Release();
    return true;
}

bool SetIdentity(CNativeState* state, int, void*)
{
    CScriptMatrix* matrix;
    if (!GetMatrix(state, matrix))
        return false;
    matrix->m_Value.SetIdentity();
    return true;
}

template <void (CMatrix4x4::*SET)(const CVector3D&)> bool SetFromVector(CNativeState* state, int, void*)
{
    CScriptMatrix* matrix;
    CVector3D vector;
    if (!GetMatrix(state, matrix) || !state->CheckVector3D(0, vector))
        return false;
    (matrix->m_Value.*SET)(vector);
    return true;
}

template <void (CMatrix4x4::*SET)(float)> bool SetFromAngle(CNativeState* state, int, void*)
{
    CScriptMatrix* matrix;
    float angle;
    if (!GetMatrix(state, matrix) || !state->CheckNumber(0, angle))
        return false;
    (matrix->m_Value.*SET)(angle);
    return true;
}

// Multiplies `product` by the matrix arguments from `first` on, left to right; the receiver is only
// assigned once every argument was accepted.
bool MultiplyArguments(CNativeState* state, int argumentCount, int first, CMatrix4x4& product)
{
    for (int index = first; index < argumentCount; ++index)
    {
        CMatrix4x4 factor;
        // The first argument that is not a matrix stops the loop; the partly built product is then
        // dropped by the caller.
        if (!state->CheckMatrix4x4(index, factor))
            return false;
        // The running product is the first operand and the new factor the second: multiply(A, B)
        // on M passes (M, A), then (that result, B).
        product.SetMultiply(product, factor);
    }
    return true;
}

bool SetMultiply(CNativeState* state, int argumentCount, void*)
{
    CScriptMatrix* matrix;
    CMatrix4x4 product;
    // Argument 0 seeds the product and the arguments from 1 on are folded in, so the receiver's
    // old value plays no part.
    if (!GetMatrix(state, matrix) || !state->CheckMatrix4x4(0, product) ||
        !MultiplyArguments(state, argumentCount, 1, product))
        return false;
    matrix->m_Value = product;
    return true;
}

bool Multiply(CNativeState* state, int argumentCount, void*)
{
    CScriptMatrix* matrix;
    if (!GetMatrix(state, matrix))
        return false;
    // Starts from a copy of the receiver, so multiply with no arguments leaves it unchanged.
    CMatrix4x4 product = matrix->m_Value;
    if (!MultiplyArguments(state, argumentCount, 0, product))
        return false;
    matrix->m_Value = product;
    return true;
}

bool SetInverse(CNativeState* state, int, void*)
{
    CScriptMatrix* matrix;
    CMatrix4x4 source;
    if (!GetMatrix(state, matrix) || !state->CheckMatrix4x4(0, source))
        return false;
    float reciprocalDeterminant;
    // The script gets the reciprocal determinant when SetInverse succeeds and null when it reports
    // failure.
    if (matrix->m_Value.SetInverse(source, &reciprocalDeterminant))
        state->m_RVal.AddNumber(reciprocalDeterminant);
    else
        state->m_RVal.AddNull();
    return true;
}

bool TransformCoordinate(CNativeState* state, int, void*)
{
    CScriptMatrix* matrix;
    CVector3D point;
    if (!GetMatrix(state, matrix) || !state->CheckVector3D(0, point))
        return false;
    state->m_RVal.AddVector3D(matrix->m_Value.TransformCoordinate(point));
    return true;
}

bool GetElement(CNativeState* state, int, void*)
{
    CScriptMatrix* matrix;
    int32_t index;
    if (!GetMatrix(state, matrix) || !CheckIndex(state, 0, ELEMENT_COUNT, index))
        return false;
    // Flat index into GetElements, already bounded by CheckIndex.
    state->m_RVal.AddNumber(matrix->m_Value.GetElements()[index]);
    return true;
}

bool SetElement(CNativeState* state, int, void*)
{
    CScriptMatrix* matrix;
    int32_t index;
    float value;
    if (!GetMatrix(state, matrix) || !CheckIndex(state, 0, ELEMENT_COUNT, index) ||
        !state->CheckNumber(1, value))
        return false;
    matrix->m_Value.GetElements()[index] = value;
    return true;
}

bool GetVector3(CNativeState* state, int, void*)
{
    CScriptMatrix* matrix;
    int32_t row;
    if (!GetMatrix(state, matrix) || !CheckIndex(state, 0, ROW_COUNT, row))
        return false;
    // Only the first three entries of the row are returned; for row 3 that is m[3][0], m[3][1] and
    // m[3][2].
    const float* values = matrix->m_Value.m[row];
    state->m_RVal.AddVector3D(CVector3D(values[0], values[1], values[2]));
    return true;
}

// The element properties carry their storage index as user data.
int32_t PropertyIndex(void* userData)
{
    // Stored as a pointer-sized integer at registration and narrowed back; the value is always 0
    // to 15.
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(userData));
}

bool GetElementProperty(CNativeState* state, int, void* userData)
{
    CScriptMatrix* matrix;
    if (!GetMatrix(state, matrix))
        return false;
    // No bound check is needed here, as only registration sets the index.
    state->m_RVal.AddNumber(matrix->m_Value.GetElements()[PropertyIndex(userData)]);
    return true;
}

bool SetElementProperty(CNativeState* state, int, void* userData)
{
    CScriptMatrix* matrix;
    float value;
    if (!GetMatrix(state, matrix) || !state->CheckNumber(0, value))
        return false;
    matrix->m_Value.GetElements()[PropertyIndex(userData)] = value;
    return true;
}
} // namespace

void RegisterMatrixClass(CScripting* scripting)
{
    ReflectedClass* matrixClass = scripting->m_Global.NewClass("Matrix4x4");
    matrixClass->RegisterConstructor("t", Construct);
    matrixClass->RegisterFunction("setIdentity", "t", SetIdentity);
    matrixClass->RegisterFunction("setTranslate", "tv", SetFromVector<&CMatrix4x4::SetTranslate>);
    matrixClass->RegisterFunction("setScale", "tv", SetFromVector<&CMatrix4x4::SetScale>);
    matrixClass->RegisterFunction("setRotateX", "tf", SetFromAngle<&CMatrix4x4::SetRotateX>);
    matrixClass->RegisterFunction("setRotateY", "tf", SetFromAngle<&CMatrix4x4::SetRotateY>);
    matrixClass->RegisterFunction("setRotateZ", "tf", SetFromAngle<&CMatrix4x4::SetRotateZ>);
    matrixClass->RegisterFunction("setRotate", "tv", SetFromVector<&CMatrix4x4::SetRotate>);
    matrixClass->RegisterFunction("setMultiply", "txx*", SetMultiply);
    matrixClass->RegisterFunction("multiply", "tx*", Multiply);
    matrixClass->RegisterFunction("setInverse", "tx", SetInverse);
    matrixClass->RegisterFunction("transformCoordinate", "tv", TransformCoordinate);
    matrixClass->RegisterFunction("getElement", "ti", GetElement);
    matrixClass->RegisterFunction("setElement", "tif", SetElement);
    matrixClass->RegisterFunction("getVector3", "ti", GetVector3);
    // Sixteen properties whose name digits are row and column counted from 1: index 0 gives "m11",
    // 6 gives "m23" and 15 gives "m44".
    for (intptr_t index = 0; index < ELEMENT_COUNT; ++index)
    {
        // Eight bytes fit "m44" and its terminator.
        char name[8];
        snprintf(name, sizeof(name), "m%d%d", static_cast<int>(index / ROW_COUNT + 1),
                 static_cast<int>(index % ROW_COUNT + 1));
        matrixClass->AddProperty(reinterpret_cast<void*>(index), name, ARGUMENT_FLOAT, GetElementProperty,
                                 SetElementProperty);
    }
}
} // namespace Zenthic3D
