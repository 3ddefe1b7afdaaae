// What a native module sees of an engine object: IBaseObject, also IStream for a stream (or an open
// script "Stream" object, answered with its stream's wrapper) and IFunction for a callable function.
// Cached in the object's module link; holds one reference to the object.
#pragma once

#include <Engine/CModuleWrapper.h>

namespace Zenthic3D
{
class CBaseObject;
class Stream;

class CModuleObject final : public CModuleWrapper,
                            public VornModule::IBaseObject,
                            public VornModule::IStream,
                            public VornModule::IFunction
{
public:
    // The object's wrapper with one more reference, made on first request; null for no object.
    static CModuleObject* Get(CBaseObject* object);
    // The wrapper of a new object, taking over the creator's reference.
    static CModuleObject* Adopt(CBaseObject* object);
    // The engine object behind an interface the engine handed out; null for anything else, or once the
    // object is gone.
    static CBaseObject* ToObject(VornModule::IUnknown* unknown);
    static Stream* ToStream(VornModule::IUnknown* unknown);

    CBaseObject* GetObject() const { return m_pObject; }
    void Detach() override { m_pObject = nullptr; }

    VornModule::tResult GetInterface(const VornModule::tUUID& id, void** out) override;
    MODULE_WRAPPER_REFCOUNT

    // IBaseObject
    VornModule::tResult SetPrivate(void* data) override;
    void* GetPrivate() override;
    bool IsA(VornModule::IReflectedClass* reflectedClass) override;
    VornModule::tResult AddDestructor(VornModule::tDestructorCallback callback, void* user) override;
    VornModule::tResult AssignClass(VornModule::IReflectedClass* reflectedClass) override;
    VornModule::tResult GetReflectedClass(VornModule::IReflectedClass** out) override;

    // IFunction
    VornModule::tResult Call(VornModule::IArray* arguments, VornModule::IArray* results) override;

private:
    explicit CModuleObject(CBaseObject* object) : m_pObject(object) {}
    ~CModuleObject() override;

    CBaseObject* m_pObject;
};
} // namespace Zenthic3D
