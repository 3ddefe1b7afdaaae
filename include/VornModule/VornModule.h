// VornServer's native module interface: everything a module needs to extend the script API, in one
// header that needs nothing but the C++ standard library (C++11 or later).
//
// A module is a shared object the server opens at start-up. It never sees the server's own classes:
// it reaches the server through the reference-counted interfaces below, each named by a 128-bit id,
// and every operation reports an integer result (RESULT_OK or one of the negative codes).
//
// Rules that hold for every interface:
// - An interface pointer handed out to the module (through an out parameter, or as a callback's
//   argument that the module AddRefs) carries one reference the module gives back with Release().
//   Asking twice for the same object gives the same pointer with its count raised.
// - Every operation checks its pointer arguments first and returns RESULT_NULL_POINTER without effect
//   when one is null, except the optional ones said so below (a null optional output is not written).
// - Everything runs on the server's main thread; nothing here is thread-safe.
// - Text handed out (names, string values) stays valid as long as the object it came from; a copy of
//   the last error (IModuleInterface::GetError) lasts until the module's current entry point returns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VornModule
{
// An interface id: two 64-bit words, the first stored first, both little-endian.
struct tUUID
{
    uint64_t m_First;
    uint64_t m_Second;
};

inline bool operator==(const tUUID& a, const tUUID& b)
{
    return a.m_First == b.m_First && a.m_Second == b.m_Second;
}
inline bool operator!=(const tUUID& a, const tUUID& b)
{
    return !(a == b);
}

typedef int32_t tResult;

enum : tResult
{
    RESULT_OK = 0,
    // The module is in the wrong registration state ("Module not registered", "Module already
    // registered").
    RESULT_WRONG_STATE = -1,
    // Not possible now: a destructor is already attached, a four-component vector cannot be returned,
    // the script API is closed to additions once the server has started, the object is gone.
    RESULT_NOT_POSSIBLE = -2,
    // The server refused to create the object (a class, function or property was not registered).
    RESULT_REFUSED = -3,
    // An index, count, type tag or log level is out of range.
    RESULT_OUT_OF_RANGE = -4,
    // The requested interface or entry does not exist (unknown interface id, missing dictionary key,
    // missing namespace).
    RESULT_NOT_FOUND = -5,
    // A required pointer argument is null.
    RESULT_NULL_POINTER = -6,
    // The value has the wrong type, or its creation or conversion failed.
    RESULT_WRONG_TYPE = -7,
};

// Type tags of script values (IArgument::GetType, the declared type of a property).
enum : uint8_t
{
    TYPE_NULL = 0,
    TYPE_BOOLEAN = 1,
    TYPE_STRING = 2,
    TYPE_TABLE = 3,
    TYPE_INTEGER = 4,
    TYPE_FLOAT = 5,
    TYPE_ELEMENT = 6,
    TYPE_OBJECT = 7,
    TYPE_VECTOR2D = 8,
    TYPE_VECTOR3D = 9,
    TYPE_VECTOR4D = 10,
    TYPE_MATRIX4X4 = 11,
    TYPE_UNDEFINED = 12,
    TYPE_LUAREF = 13,
    TYPE_JSVALUE = 14,
    TYPE_LONGINTEGER = 15,
    TYPE_DOUBLE = 16,
    TYPE_ARRAY = 17,
    TYPE_MAP = 18,
    TYPE_FUNCTION = 19,
    TYPE_SQREF = 20,
    TYPE_BYTES = 21,
};

// Log levels of IModuleInterface::Log.
enum : int32_t
{
    LOG_PLAIN = 0,
    LOG_VERBOSE = 1,
    LOG_DEBUG = 2,
    LOG_INFO = 3,
    LOG_WARNING = 4,
    LOG_ERROR = 5,
    LOG_CRITICAL = 6,
};

const tUUID IID_IModuleInterface = {0x4638fd5af854dda8ULL, 0x578de558fd7191b3ULL};
const tUUID IID_IScripting = {0x41a95c90c12d55c6ULL, 0xa5405c71e25e43aaULL};
const tUUID IID_IArgumentFactory = {0x4dfd6d9f4ac30720ULL, 0xd1d03d026a6d80bcULL};
const tUUID IID_IReflectedNamespace = {0x46076fe27236c5a7ULL, 0xaf241140bf9d07b7ULL};
const tUUID IID_IReflectedClass = {0x40ff98860ba8f85dULL, 0x8a6d9a1fcb90f08cULL};
const tUUID IID_IFunction = {0x4d411f064bcab029ULL, 0x01b55077d2212596ULL};
const tUUID IID_IArgument = {0x4b9d425ef3903bdbULL, 0x63bf02c5106b1bacULL};
const tUUID IID_IArray = {0x401e9b8ab82bef65ULL, 0x8a5ea65df0aedf93ULL};
const tUUID IID_IDictionary = {0x46d5376ad2218297ULL, 0x34663bbf43fc8493ULL};
const tUUID IID_IBaseObject = {0x4373e58f8d078537ULL, 0x1574e6092d5d8784ULL};
const tUUID IID_INativeState = {0x4a8c898571b5c863ULL, 0xf978ee4a26f568bcULL};
const tUUID IID_IStream = {0x42513e2136d26f66ULL, 0xae9ccb1dd0918b85ULL};
const tUUID IID_IDefineHandlers = {0x448973920562748aULL, 0xc8a27f326010f5b2ULL};

class IScripting;
class IArgumentFactory;
class IReflectedNamespace;
class IReflectedClass;
class IFunction;
class IArgument;
class IArray;
class IDictionary;
class IBaseObject;
class INativeState;
class IStream;
class IDefineHandlers;

// A script function, constructor, property accessor, clone, move or toString handler. Returns true on
// success; false when the call failed, after INativeState::SetError (or a failed Check*) gave the
// script its error. Temporary copies made for the module during the call are freed after it.
typedef bool (*tNativeCallback)(INativeState* state, int32_t argumentCount, void* user);
// Runs when an object with an attached destructor is destroyed; `object` is valid for the call only.
typedef void (*tDestructorCallback)(IBaseObject* object, void* user);

// Operations are virtual functions in the order given: the order is the binary interface.
class IUnknown
{
public:
    // The interface `id` of the same object, with its count raised; RESULT_NOT_FOUND (and null) when the
    // object does not answer that id.
    virtual tResult GetInterface(const tUUID& id, void** out) = 0;
    // Both return the new count; the object is freed when its count reaches 0.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // Interfaces are released, never deleted.
    ~IUnknown() = default;
};

// The module's own connection to the server, handed to RegisterModule.
class IModuleInterface : public IUnknown
{
public:
    // Both set to 1.
    virtual tResult GetAPIVersion(int32_t* major, int32_t* minor) = 0;
    // A new IArgumentFactory for its id, a new empty object for IID_IBaseObject; else RESULT_NOT_FOUND.
    virtual tResult CreateInstance(const tUUID& id, void** out) = 0;
    virtual tResult GetScripting(IScripting** out) = 0;
    // The module's namespace; RESULT_WRONG_STATE with the error "Module not registered" before
    // SetInternalName.
    virtual tResult GetNamespace(IReflectedNamespace** out) = 0;
    // Creates (or finds) the namespace `name` in the global namespace and makes it the module's; a
    // second call fails with RESULT_WRONG_STATE and the error "Module already registered".
    virtual tResult SetInternalName(const char* name) = 0;
    // Writes the text verbatim to the server log at level 0 to 6 (LOG_PLAIN .. LOG_CRITICAL);
    // RESULT_OUT_OF_RANGE, logging nothing, for any other level.
    virtual tResult Log(int32_t level, const char* text) = 0;
    // Stores the text as the server's last error and marks the module as failed: a module that calls
    // this inside RegisterModule is unloaded.
    virtual tResult SetError(const char* text) = 0;
    // A copy of the server's last error text (temporary, see above), or null when the temporary store
    // of the current call (64 copies) is full.
    virtual const char* GetError() = 0;
};

class IScripting : public IUnknown
{
public:
    // The global namespace, the root of the script API.
    virtual tResult GetGlobal(IReflectedNamespace** out) = 0;
    // Asks every script machine to collect its garbage.
    virtual tResult CollectGarbage() = 0;
    virtual tResult GetDefineHandlers(IDefineHandlers** out) = 0;
};

// Makes new script values. Each operation writes a new IArgument (one reference) to `out`, or
// returns RESULT_WRONG_TYPE when the value cannot be made.
class IArgumentFactory : public IUnknown
{
public:
    virtual tResult CreateNull(IArgument** out) = 0;
    virtual tResult CreateBoolean(IArgument** out, bool value) = 0;
    // `length` bytes, which may include zero bytes.
    virtual tResult CreateString(IArgument** out, const char* text, size_t length) = 0;
    virtual tResult CreateStringZ(IArgument** out, const char* text) = 0;
    // The value that stands for the object in scripts.
    virtual tResult CreateObject(IArgument** out, IBaseObject* object) = 0;
    virtual tResult CreateVector2D(IArgument** out, float x, float y) = 0;
    virtual tResult CreateVector3D(IArgument** out, float x, float y, float z) = 0;
    // Scripts have no four-component vector value: always RESULT_WRONG_TYPE.
    virtual tResult CreateVector4D(IArgument** out, float x, float y, float z, float w) = 0;
    // Sixteen floats in storage order.
    virtual tResult CreateMatrix4x4(IArgument** out, const float* values) = 0;
    virtual tResult CreateInt32(IArgument** out, int32_t value) = 0;
    // Values above 2^31 - 1 become 64-bit integers.
    virtual tResult CreateUInt32(IArgument** out, uint32_t value) = 0;
    virtual tResult CreateInt64(IArgument** out, int64_t value) = 0;
    // Kept bit for bit as a 64-bit integer; ToUInt64 gives the value back.
    virtual tResult CreateUInt64(IArgument** out, uint64_t value) = 0;
    virtual tResult CreateSingle(IArgument** out, float value) = 0;
    virtual tResult CreateDouble(IArgument** out, double value) = 0;
    virtual tResult CreateArray(IArgument** out) = 0;
    virtual tResult CreateDictionary(IArgument** out) = 0;
    virtual tResult CreateUndefined(IArgument** out) = 0;
    // A function value that runs `callback` with `user` when called (from a script, a timer, an event).
    virtual tResult CreateFunction(IArgument** out, IScripting* scripting, tNativeCallback callback,
                                   void* user) = 0;
};

// A namespace of the script API. Additions are taken until the server has started its script
// machines (RESULT_NOT_POSSIBLE afterwards); names and masks are copied.
class IReflectedNamespace : public IUnknown
{
public:
    // Removes everything registered below a namespace that a module created (RESULT_NOT_POSSIBLE for
    // the server's own namespaces).
    virtual tResult Clear() = 0;
    // The child namespace `name`; RESULT_NOT_FOUND with the error "Namespace %s not found." when absent.
    virtual tResult GetNamespace(const char* name, IReflectedNamespace** out) = 0;
    // The child namespace `name`, made when absent.
    virtual tResult AddNamespace(const char* name, IReflectedNamespace** out) = 0;
    // `mask` lists the parameter types, one letter each: b bool, i integer, f float, s string,
    // c function, x object, z two-component vector, v three-component vector, . any; after | the rest
    // are optional, * allows any number more. It documents the function; `callback` checks its own
    // arguments.
    virtual tResult RegisterFunction(const char* name, const char* mask, tNativeCallback callback,
                                     void* user) = 0;
    // `type` is the TYPE_ tag the property holds (documentation only, TYPE_NULL for none). A null
    // setter makes the property read-only.
    virtual tResult AddProperty(void* user, const char* name, uint8_t type, tNativeCallback getter,
                                tNativeCallback setter) = 0;
    // A new class, derived from `parent` when it is not null.
    virtual tResult NewClass(IReflectedClass** out, const char* name, IReflectedClass* parent) = 0;
    // Empty once the namespace is gone.
    virtual const char* GetName() = 0;
};

// A class of the script API. Methods and entries receive the instance as the receiver (GetThis);
// their masks start with 't'.
class IReflectedClass : public IUnknown
{
public:
    virtual const char* GetName() = 0;
    // Removes the methods, properties and entries of a class that a module created.
    virtual tResult Clear() = 0;
    // True when this class is `other` or derives from it.
    virtual bool IsA(IReflectedClass* other) = 0;
    // Makes the class constructible from scripts: the callback returns the new object
    // (INativeState::ReturnObject), usually one made with CreateInstance(IID_IBaseObject) and given
    // this class with AssignClass.
    virtual tResult RegisterConstructor(const char* mask, tNativeCallback callback, void* user) = 0;
    // reflection.clone: returns a copy of the receiver.
    virtual tResult RegisterClone(tNativeCallback callback, void* user) = 0;
    // reflection.move: receives the target object as argument 0.
    virtual tResult RegisterMove(tNativeCallback callback, void* user) = 0;
    // reflection.toString and the languages' string conversion: returns a string.
    virtual tResult RegisterToString(tNativeCallback callback, void* user) = 0;
    virtual tResult RegisterFunction(const char* name, const char* mask, tNativeCallback callback,
                                     void* user) = 0;
    virtual tResult AddProperty(void* user, const char* name, uint8_t type, tNativeCallback getter,
                                tNativeCallback setter) = 0;
};

// A callable function: a script's function value or one made with CreateFunction.
class IFunction : public IUnknown
{
public:
    // Calls with the values of `arguments` (none when null); the returned values are appended to
    // `results` when it is not null. RESULT_WRONG_STATE when the call failed (the script's error is
    // the last error).
    virtual tResult Call(IArray* arguments, IArray* results) = 0;
};

// A script value. Conversions return RESULT_WRONG_TYPE for a value of another kind; numbers convert
// between every numeric width (floating values truncate toward zero).
class IArgument : public IUnknown
{
public:
    // A copy; arrays and dictionaries are copied deeply. RESULT_WRONG_TYPE when the value cannot be
    // copied.
    virtual tResult Clone(IArgument** out) = 0;
    // A TYPE_ tag.
    virtual uint8_t GetType() = 0;
    // The name scripts know the type by ("integer", "number", "string", ...).
    virtual const char* GetTypeName() = 0;
    // Null and undefined.
    virtual bool IsNull() = 0;
    virtual bool IsBoolean() = 0;
    virtual bool IsString() = 0;
    // An object or an element.
    virtual bool IsObject() = 0;
    virtual bool IsVector2D() = 0;
    virtual bool IsVector3D() = 0;
    virtual bool IsVector4D() = 0;
    virtual bool IsMatrix4x4() = 0;
    // Any integer or floating width.
    virtual bool IsNumber() = 0;
    virtual bool IsArray() = 0;
    virtual bool IsDictionary() = 0;
    virtual bool IsFunction() = 0;
    virtual tResult ToBoolean(bool* out) = 0;
    // The text and, when `length` is not null, its length in bytes (it may hold zero bytes).
    virtual tResult ToString(const char** text, size_t* length) = 0;
    // The object; with `expected` not null, only an object of that class or a class derived from it.
    virtual tResult ToObject(IBaseObject** out, IReflectedClass* expected) = 0;
    virtual tResult ToVector2D(float* x, float* y) = 0;
    virtual tResult ToVector3D(float* x, float* y, float* z) = 0;
    // No script value is a four-component vector: always RESULT_NOT_POSSIBLE.
    virtual tResult ToVector4D(float* x, float* y, float* z, float* w) = 0;
    // Sixteen floats in storage order.
    virtual tResult ToMatrix4x4(float* values) = 0;
    virtual tResult ToInt32(int32_t* out) = 0;
    virtual tResult ToUInt32(uint32_t* out) = 0;
    virtual tResult ToInt64(int64_t* out) = 0;
    virtual tResult ToUInt64(uint64_t* out) = 0;
    virtual tResult ToSingle(float* out) = 0;
    virtual tResult ToDouble(double* out) = 0;
    // The function of a function value; a function value without one gives null and RESULT_OK.
    virtual tResult ToFunction(IFunction** out) = 0;
    // The stream of a "Stream" object.
    virtual tResult ToStream(IStream** out) = 0;
};

// An array value: GetInterface(IID_IArray) on an IArgument that holds an array; this answers
// IID_IArgument in return.
class IArray : public IUnknown
{
public:
    virtual int32_t GetCount() = 0;
    // RESULT_OUT_OF_RANGE beyond the count.
    virtual tResult GetAt(int32_t index, IArgument** out) = 0;
    virtual tResult Clear() = 0;
    // Drops elements from the end, or appends null values; RESULT_OUT_OF_RANGE for a negative count
    // or one above 16777216.
    virtual tResult Resize(int32_t count) = 0;
    // Appends a copy of the value (RESULT_WRONG_TYPE when it cannot be copied).
    virtual tResult Insert(IArgument* value) = 0;
    // Moves every element to the end of `other`, leaving this array empty.
    virtual tResult Move(IArray* other) = 0;
};

// A dictionary value (string keys): GetInterface(IID_IDictionary) on an IArgument that holds a map;
// this answers IID_IArgument in return.
class IDictionary : public IUnknown
{
public:
    virtual tResult Clear() = 0;
    // Prepares room for `count` entries; RESULT_OUT_OF_RANGE as for IArray::Resize.
    virtual tResult Resize(int32_t count) = 0;
    // RESULT_NOT_FOUND when the key is absent.
    virtual tResult Remove(const char* key) = 0;
    virtual tResult Get(const char* key, IArgument** out) = 0;
    // Stores a copy of the value under the key, replacing what was there.
    virtual tResult Set(const char* key, IArgument* value) = 0;
};

// A server object: one the module made with CreateInstance(IID_IBaseObject), or any object a script
// handed over (an element, a stream, a resource, ...).
class IBaseObject : public IUnknown
{
public:
    // One pointer the module keeps with the object.
    virtual tResult SetPrivate(void* data) = 0;
    virtual void* GetPrivate() = 0;
    // True when the object's class is `reflectedClass` or derives from it.
    virtual bool IsA(IReflectedClass* reflectedClass) = 0;
    // `callback` runs when the object is destroyed (to free the private data); one per object,
    // RESULT_NOT_POSSIBLE when one is attached.
    virtual tResult AddDestructor(tDestructorCallback callback, void* user) = 0;
    // Gives the object a class that a module created; RESULT_NOT_POSSIBLE for an object that already
    // has a class of the server's own or a class with an ancestor of the server's own.
    virtual tResult AssignClass(IReflectedClass* reflectedClass) = 0;
    // RESULT_NOT_FOUND for an object without a class.
    virtual tResult GetReflectedClass(IReflectedClass** out) = 0;
};

// The frame of one call into the module. Argument indices start at 0.
class INativeState : public IUnknown
{
public:
    // Formats the script error of the call (at most 4095 bytes); the callback then returns false.
    virtual tResult SetError(const char* format, ...) = 0;
    // RESULT_OUT_OF_RANGE beyond the argument count.
    virtual tResult GetArgument(int32_t index, IArgument** out) = 0;
    // The Check operations accept the argument when it has the type (numbers convert between widths;
    // a two- or three-component vector may also be an array of as many numbers). Otherwise they set
    // the script error "Expected <type> for argument <n>" and return RESULT_WRONG_TYPE (null for
    // CheckString).
    virtual tResult CheckBoolean(int32_t index, bool* out) = 0;
    virtual tResult CheckInt32(int32_t index, int32_t* out) = 0;
    virtual tResult CheckUInt32(int32_t index, uint32_t* out) = 0;
    virtual tResult CheckInt64(int32_t index, int64_t* out) = 0;
    virtual tResult CheckUInt64(int32_t index, uint64_t* out) = 0;
    virtual tResult CheckSingle(int32_t index, float* out) = 0;
    virtual tResult CheckDouble(int32_t index, double* out) = 0;
    // The text, valid for the call; its length through `length` when that is not null.
    virtual const char* CheckString(int32_t index, size_t* length) = 0;
    virtual tResult CheckVector2D(int32_t index, float* x, float* y) = 0;
    virtual tResult CheckVector3D(int32_t index, float* x, float* y, float* z) = 0;
    // No script value is a four-component vector: always fails with "Expected Vector4D ...".
    virtual tResult CheckVector4D(int32_t index, float* x, float* y, float* z, float* w) = 0;
    virtual tResult CheckMatrix4x4(int32_t index, float* values) = 0;
    // An object of the class or a class derived from it; with `allowNull` a null value gives null.
    virtual tResult CheckClass(IReflectedClass* reflectedClass, int32_t index, bool allowNull,
                               IBaseObject** out) = 0;
    // Any object; null when the object is gone.
    virtual tResult CheckObject(int32_t index, IBaseObject** out) = 0;
    // A function value; null for one without a function.
    virtual tResult CheckFunction(int32_t index, IFunction** out) = 0;
    // An open "Stream" object's stream.
    virtual tResult CheckStream(int32_t index, IStream** out) = 0;
    // The receiver of a method, of `reflectedClass` or a class derived from it; the script error is
    // "'this' is null" or "<class> expected for 'this'".
    virtual tResult CheckThis(IBaseObject** out, IReflectedClass* reflectedClass) = 0;
    // The same with `reflectedClass` optional: null accepts any receiver.
    virtual tResult GetThis(IBaseObject** out, IReflectedClass* reflectedClass) = 0;
    // One value per call: a second Return fails with RESULT_WRONG_TYPE.
    virtual tResult Return(IArgument* value) = 0;
    virtual tResult ReturnNull() = 0;
    virtual tResult ReturnUndefined() = 0;
    virtual tResult ReturnBoolean(bool value) = 0;
    virtual tResult ReturnString(const char* text, size_t length) = 0;
    virtual tResult ReturnStringZ(const char* text) = 0;
    virtual tResult ReturnInt32(int32_t value) = 0;
    virtual tResult ReturnUInt32(uint32_t value) = 0;
    virtual tResult ReturnInt64(int64_t value) = 0;
    virtual tResult ReturnUInt64(uint64_t value) = 0;
    virtual tResult ReturnSingle(float value) = 0;
    virtual tResult ReturnDouble(double value) = 0;
    virtual tResult ReturnVector2D(float x, float y) = 0;
    virtual tResult ReturnVector3D(float x, float y, float z) = 0;
    // Stores nothing: RESULT_NOT_POSSIBLE (RESULT_WRONG_TYPE after a value was returned).
    virtual tResult ReturnVector4D(float x, float y, float z, float w) = 0;
    virtual tResult ReturnMatrix4x4(const float* values) = 0;
    virtual tResult ReturnObject(IBaseObject* object) = 0;
    // A new "Stream" object on the stream.
    virtual tResult ReturnStream(IStream* stream) = 0;
};

// A stream object; GetInterface(IID_IBaseObject) gives the object itself.
class IStream : public IUnknown
{
};

// Integer constants every script language sees, in environments made from now on.
class IDefineHandlers : public IUnknown
{
public:
    virtual tResult DefineSigned(const char* name, int32_t value) = 0;
    virtual tResult DefineUnsigned(const char* name, uint32_t value) = 0;
};

// Holds one reference to an interface and releases it when it goes; Out() hands the slot to an
// operation that writes an interface pointer.
template <class T> class Ref
{
public:
    Ref() : m_p(nullptr) {}
    explicit Ref(T* p) : m_p(p) {}
    Ref(const Ref& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ~Ref() { Reset(); }
    Ref& operator=(const Ref& other)
    {
        if (other.m_p)
            other.m_p->AddRef();
        Reset();
        m_p = other.m_p;
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void Reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    T** Out()
    {
        Reset();
        return &m_p;
    }
    // For GetInterface and CreateInstance.
    void** OutVoid()
    {
        Reset();
        return reinterpret_cast<void**>(&m_p);
    }

private:
    T* m_p;
};
} // namespace VornModule

// The symbols a module exports (looked up by name after the server opens the shared object).
//
// Required. Called once at start-up with the namespace the server made for MODULE_NAME (an opaque
// handle; null without MODULE_NAME) and the module's interface, which is released when the call
// returns: keep it with AddRef to use it later. Register the module's part of the script API here.
// The returned pointer is handed back to UnregisterModule.
//   VORN_MODULE_EXPORT void* RegisterModule(void* moduleNamespace, VornModule::IModuleInterface* module);
// Optional. The module's name: the server adds a namespace of that name to the global namespace before
// RegisterModule runs (SetInternalName with the same name makes it the module's namespace).
//   VORN_MODULE_NAME("example")
// Optional. Called at shutdown, after every resource has stopped, with RegisterModule's result.
//   VORN_MODULE_EXPORT void UnregisterModule(void* registration);
#define VORN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
// Defines the data symbol MODULE_NAME (a pointer to the name).
#define VORN_MODULE_NAME(name)                                                                               \
    extern "C"                                                                                               \
    {                                                                                                        \
        __attribute__((visibility("default"))) const char* MODULE_NAME = name;                               \
    }

typedef void* (*tVornRegisterModule)(void* moduleNamespace, VornModule::IModuleInterface* module);
typedef void (*tVornUnregisterModule)(void* registration);
