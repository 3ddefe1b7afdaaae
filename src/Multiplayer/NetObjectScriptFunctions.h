// What scripts see of replication: the "Element" and "NetObjectFlags" classes, the element functions
// of the global namespace and the replication defines.
#pragma once

#include <cstdint>

namespace Zenthic3D
{
class CNativeState;
class CNetObject;
class CNetObjectMgr;
class ReflectedClass;

// Registers everything; returns the two classes through the references.
void RegisterNetObjectFunctions(CNetObjectMgr& manager, ReflectedClass*& elementClass,
                                ReflectedClass*& flagsClass);

// An array of the registered elements of the type (every bit of it set), in slot order, as the result.
void ReturnElementsOfType(CNativeState* state, CNetObjectMgr& manager, uint32_t type);

// The receiver as an element of the class. An element that has been destroyed is refused: a script
// that kept its handle reaches nothing through it, not even an element that took over its id.
bool GetThisElement(CNativeState* state, ReflectedClass* reflectedClass, CNetObject*& element);
template <class T> bool GetThisElement(CNativeState* state, ReflectedClass* reflectedClass, T*& element)
{
    CNetObject* base = nullptr;
    bool result = GetThisElement(state, reflectedClass, base);
    element = static_cast<T*>(base);
    return result;
}
// An element argument of the class, under the same rule; with allowNull a null value gives null.
bool CheckElement(CNativeState* state, ReflectedClass* reflectedClass, int index, bool allowNull,
                  CNetObject*& element);
template <class T>
bool CheckElement(CNativeState* state, ReflectedClass* reflectedClass, int index, bool allowNull, T*& element)
{
    CNetObject* base = nullptr;
    bool result = CheckElement(state, reflectedClass, index, allowNull, base);
    element = static_cast<T*>(base);
    return result;
}
} // namespace Zenthic3D
