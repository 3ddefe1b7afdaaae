// The frame of one native call: the arguments as values, the receiver, the results and the error.
// Every script binding builds one per call, so native code checks its arguments the same way for
// every language.
#pragma once

#include <Engine/CArgumentArray.h>

#include <cstdint>

namespace Zenthic3D
{
class CScripting;
class CResource;
class CBaseObject;
class CFunction;
class ReflectedClass;
class Stream;

class CNativeState
{
public:
    // Clears the engine's last error. The receiver is held weakly: it reads null if it dies meanwhile.
    CNativeState(CScripting* scripting, CResource* resource, const CArgumentArray* arguments,
                 CBaseObject* receiver = nullptr);
    ~CNativeState();
    CNativeState(const CNativeState&) = delete;
    CNativeState& operator=(const CNativeState&) = delete;

    int GetArgumentCount() const;
    // Borrowed; null beyond the count.
    CArgument* GetArgument(int index) const;
    CBaseObject* GetReceiver() const { return m_pThis; }

    bool CheckBoolean(int index, bool& value);
    // The 8-bit form keeps the low 8 bits of the unsigned 32-bit conversion.
    bool CheckNumber(int index, uint8_t& value);
    bool CheckNumber(int index, int32_t& value);
    bool CheckNumber(int index, uint32_t& value);
    bool CheckNumber(int index, int64_t& value);
    bool CheckNumber(int index, uint64_t& value);
    bool CheckNumber(int index, float& value);
    bool CheckNumber(int index, double& value);
    bool CheckString(int index, const char*& text, size_t* length = nullptr);
    // A vector value, or an array of exactly as many numbers.
    bool CheckVector2D(int index, CVector2D& value);
    bool CheckVector3D(int index, CVector3D& value);
    bool CheckMatrix4x4(int index, CMatrix4x4& value);
    // An object of the class or a descendant; with allowNull a NIL or UNDEFINED gives null.
    bool CheckClass(ReflectedClass* reflectedClass, int index, bool allowNull, CBaseObject*& object);
    template <class T> bool CheckClass(ReflectedClass* reflectedClass, int index, bool allowNull, T*& object)
    {
        CBaseObject* base = nullptr;
        bool result = CheckClass(reflectedClass, index, allowNull, base);
        object = static_cast<T*>(base);
        return result;
    }
    // Any object value; the object itself may be gone.
    bool CheckReferenceable(int index, CBaseObject*& object);
    // A function value; the function itself may be absent.
    bool CheckFunction(int index, CFunction*& function);
    // The stream of an open "Stream" object.
    bool CheckStream(int index, Stream*& stream);
    // The receiver, of the class or a descendant (any object without a class).
    bool GetThis(ReflectedClass* reflectedClass, CBaseObject*& object);
    template <class T> bool GetThis(ReflectedClass* reflectedClass, T*& object)
    {
        CBaseObject* base = nullptr;
        bool result = GetThis(reflectedClass, base);
        object = static_cast<T*>(base);
        return result;
    }

    // Stores the text as the last error, marks the frame failed and returns false.
    bool Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Returns the stream wrapped in a new "Stream" object.
    void ReturnStream(Stream* stream);

    CScripting* m_pScripting;
    CResource* m_pResource;
    const CArgumentArray* m_pArguments;
    CReturnValue m_RVal;
    bool m_bHasError = false;

private:
    bool TypeError(const char* typeWord, int index);
    template <class T> bool CheckNumeric(int index, T& value, const char* typeWord);

    CBaseObject* m_pThis = nullptr;
};
} // namespace Zenthic3D
